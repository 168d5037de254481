#pragma once
// libHalvoDownload is built with hidden visibility; its classes carry this mark.
#define HALVODOWNLOAD_EXPORT __attribute__((visibility("default")))
