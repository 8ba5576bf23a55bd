#include "kernel/SingleThd/CVpTasksMgmt.h"

uint64_t CVpTasksMgmt::consume_download(CVPTokenBucket&, CVPTokenBucket&, uint64_t bytes) {
  return bytes;
}

void CVpTasksMgmt::refund_download(CVPTokenBucket&, CVPTokenBucket&, uint64_t) {}

uint64_t CVpTasksMgmt::consume_upload(CVPTokenBucket&, CVPTokenBucket&, uint64_t bytes) {
  return bytes;
}

void CVpTasksMgmt::refund_upload(CVPTokenBucket&, CVPTokenBucket&, uint64_t) {}

void CVpTasksMgmt::limit_rates_for_ad() {}
