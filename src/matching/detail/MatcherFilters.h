// SPDX-License-Identifier: MIT
// The tables a Matcher's vector paths filter with, built once with the
// patterns and then only read: the BucketMasks of the AVX-512 paths, the
// GramTable of the other sampling paths and, for a large catalogue, the
// WideGramTable. Each is empty where no path uses it.
#pragma once

#include "matching/detail/BucketMasks.h"
#include "matching/detail/GramTable.h"
#include "matching/detail/WideGramTable.h"

namespace vellum::detail {

struct MatcherFilters {
  BucketMasks masks;
  GramTable grams;
  WideGramTable wideGrams;
};

}  // namespace vellum::detail
