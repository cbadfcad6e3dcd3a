#pragma once
// The pass's libcurl handle, the digest and decompression stream of the file being written, and the
// last reply that was not bzip2 data: one of each per process, so one pass at a time.
//
// Their short names would shadow parameters in other headers, so this header comes last in the
// files that include it.

#include "Units/DownloaderThread.h"

extern CURL* curlHandle;
extern MD5_CTX c;
extern bz_stream strm;
extern String serverText;
