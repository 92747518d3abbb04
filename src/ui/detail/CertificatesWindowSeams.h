// SPDX-License-Identifier: MIT
// The test seams of the Certificates window: where "Add…" gets its files
// and where the system's trust store is read. By default the desktop's file
// dialog and TrustStore::system(); tests answer both without a dialog and
// without the host's /etc/ssl/certs.
#pragma once

#include <QStringList>

#include <functional>

#include "catalogue/TrustStore.h"

class QWidget;

namespace vellum::detail {

// Asks for certificate files over `parent`; empty when the user cancels.
using CertificateFilePicker = std::function<QStringList(QWidget* parent)>;
// Reads the trust store; called on a thread of its own.
using TrustLookup = std::function<TrustStore()>;

// Replace the defaults; an empty function restores them.
void setCertificateFilePicker(CertificateFilePicker picker);
void setTrustLookup(TrustLookup lookup);

}  // namespace vellum::detail
