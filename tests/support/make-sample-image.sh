#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Writes a small container image archive in the `docker save` layout, with
# plain tar and no container tool, for trying `vellum-scan -z` by hand:
#
#   tests/support/make-sample-image.sh /tmp/sample && vellum-scan -z /tmp/sample
#
# Layer 1 holds two copies, layer 2 deletes one with a whiteout and hides a
# folder holding a third (an opaque folder), layer 3 adds a bundle.
set -euo pipefail

out=${1:?usage: make-sample-image.sh OUTPUT-FOLDER}
certificates="$(cd "$(dirname "$0")/../../resources/certificates" && pwd)"
work=$(mktemp -d)
trap 'rm -rf -- "$work"' EXIT

# A layer tar from the files under $work/rootN, owner and times fixed so the
# digests are the same on every run.
layer() {
  tar --sort=name --owner=0 --group=0 --numeric-owner --mtime=@0 --format=gnu -C "$work/root$1" -cf "$work/layer$1.tar" .
}

mkdir -p "$work/root1/etc/ssl/certs" "$work/root1/opt/app/certs" "$work/root2/etc/ssl/certs" "$work/root2/opt/app" \
         "$work/root3/usr/share/app"
cp -- "$certificates/2-aaa-certificate-services.pem" "$work/root1/etc/ssl/certs/aaa.pem"
cp -- "$certificates/0-emsign-root-tls-ca-g3.pem" "$work/root1/etc/ssl/certs/emsign.pem"
cp -- "$certificates/1-emsign-root-cs-ca-g3.pem" "$work/root1/opt/app/certs/cs.pem"
: > "$work/root2/etc/ssl/certs/.wh.emsign.pem"
: > "$work/root2/opt/app/.wh..wh..opq"
cat -- "$certificates/3-emsign-ecc-root-ca-g3.pem" > "$work/root3/usr/share/app/bundle.pem"

history='' ids='' layers=''
created=("ADD rootfs.tar /" "RUN rm /etc/ssl/certs/emsign.pem && rm -rf /opt/app" "COPY bundle.pem /usr/share/app/")
mkdir -p "$work/image"
for n in 1 2 3; do
  layer "$n"
  digest=$(sha256sum "$work/layer$n.tar" | cut -d' ' -f1)
  mkdir -p "$work/image/$digest"
  mv -- "$work/layer$n.tar" "$work/image/$digest/layer.tar"
  history+="${history:+,}{\"created_by\":\"${created[n-1]}\"}"
  ids+="${ids:+,}\"sha256:$digest\""
  layers+="${layers:+,}\"$digest/layer.tar\""
done
config="{\"architecture\":\"amd64\",\"os\":\"linux\",\"history\":[$history],\"rootfs\":{\"type\":\"layers\",\"diff_ids\":[$ids]}}"
printf '%s' "$config" > "$work/image/config.json"
config_digest=$(sha256sum "$work/image/config.json" | cut -d' ' -f1)
mv -- "$work/image/config.json" "$work/image/$config_digest.json"
printf '[{"Config":"%s.json","RepoTags":["ghcr.io/acme/app:1.4"],"Layers":[%s]}]' "$config_digest" "$layers" \
  > "$work/image/manifest.json"
printf '{"ghcr.io/acme/app":{"1.4":"%s"}}' "$config_digest" > "$work/image/repositories"

mkdir -p -- "$out"
tar --sort=name --owner=0 --group=0 --numeric-owner --mtime=@0 --format=gnu -C "$work/image" -cf "$out/app.tar" .
echo "$out/app.tar"
