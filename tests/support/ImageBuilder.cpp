// SPDX-License-Identifier: MIT
#include "support/ImageBuilder.h"

#include <openssl/evp.h>

#include <cstdio>

namespace vellum::testing {

// A SHA-256 digest has 32 bytes, so the result has 64 characters.
std::string sha256Hex(ByteView bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  std::string hex;
  for (unsigned int index = 0; index < length; ++index) {
    // Two digits and the terminating NUL; the zero padding keeps a byte such as 0x0A as "0a".
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02x", digest[index]);
    hex += pair;
  }
  return hex;
}

// Builds each layer's blob and, alongside, the JSON fragments that describe it, then wraps these
// in the config and the manifests of the chosen form. Entries gather in one list that is packed at
// the end.
BuiltImage imageArchive(ImageForm form, const std::string& name, const std::vector<ImageLayerFiles>& layers,
                        const std::string& prefix) {
  BuiltImage image;
  std::vector<Member> entries;
  std::string history;
  std::string diffIds;
  std::string layerList;
  for (const ImageLayerFiles& layer : layers) {
    const Bytes tar = archive(Format::gnutar, Filter::none, layer.files);
    const Bytes blob = form == ImageForm::oci ? compressed(Filter::gzip, tar) : tar;
    // The diff id hashes the uncompressed tar and blobHex the stored bytes. They differ for OCI,
    // where the blob is gzipped, and agree for docker, where the blob is the tar itself.
    const std::string diffId = "sha256:" + sha256Hex(tar);
    const std::string blobHex = sha256Hex(blob);
    // The name comes from the blob's hash, so two layers with equal blobs produce two entries of
    // the same name.
    const std::string entry = form == ImageForm::oci ? "blobs/sha256/" + blobHex : blobHex + "/layer.tar";
    entries.push_back(Member{entry, blob});
    image.layerEntries.push_back(entry);
    image.layerDigests.push_back(form == ImageForm::oci ? "sha256:" + blobHex : diffId);
    const std::string comma = history.empty() ? "" : ",";
    // Every layer adds two history entries but one diff id: two layers give four history entries
    // and two diff ids. A reader must skip those marked empty_layer to pair commands with layers.
    history += comma + R"({"created_by":"ENV STEP=1","empty_layer":true},{"created_by":")" + layer.createdBy + "\"}";
    diffIds += (diffIds.empty() ? "\"" : ",\"") + diffId + "\"";
    layerList += (layerList.empty() ? "" : ",") +
                 (form == ImageForm::oci
                      ? R"({"mediaType":"application/vnd.oci.image.layer.v1.tar+gzip","digest":"sha256:)" + blobHex +
                            R"(","size":)" + std::to_string(blob.size()) + "}"
                      : "\"" + entry + "\"");
  }
  const std::string config =
      R"({"architecture":"amd64","os":"linux","history":[)" + history + R"(],"rootfs":{"type":"layers","diff_ids":[)" +
      diffIds + "]}}";
  // The config is named by its own hash, so its text must be final here. The OCI branch continues
  // the chain: the manifest holds the config's hash and the index the manifest's, so each is built
  // after the one it names.
  const std::string configHex = sha256Hex(bytesOf(config));
  if (form == ImageForm::docker) {
    entries.push_back(Member{configHex + ".json", bytesOf(config)});
    entries.push_back(Member{"repositories", bytesOf("{}")});
    entries.push_back(Member{"manifest.json", bytesOf(R"([{"Config":")" + configHex + R"(.json","RepoTags":[")" + name +
                                                     R"("],"Layers":[)" + layerList + "]}]")});
  } else {
    const std::string manifest = R"({"schemaVersion":2,"config":{"digest":"sha256:)" + configHex +
                                 R"("},"layers":[)" + layerList + "]}";
    const std::string manifestHex = sha256Hex(bytesOf(manifest));
    entries.push_back(Member{"blobs/sha256/" + configHex, bytesOf(config)});
    entries.push_back(Member{"blobs/sha256/" + manifestHex, bytesOf(manifest)});
    entries.push_back(Member{"index.json", bytesOf(R"({"schemaVersion":2,"manifests":[{"digest":"sha256:)" + manifestHex +
                                                   R"(","annotations":{"org.opencontainers.image.ref.name":")" + name +
                                                   R"("}}]})")});
    entries.push_back(Member{"oci-layout", bytesOf(R"({"imageLayoutVersion":"1.0.0"})")});
  }
  // Runs once all JSON is written. image.layerEntries was filled earlier too, so it keeps the
  // names without the prefix.
  for (Member& entry : entries) entry.name = prefix + entry.name;
  image.archive = archive(Format::gnutar, Filter::none, entries);
  return image;
}

}  // namespace vellum::testing
