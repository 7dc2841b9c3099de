/* zqkut: the shared utility library of the document-processing toolkit.
 * This header is the whole exported C interface; include/zqkut/ holds the
 * shared types of each subsystem. */
#ifndef ZQKUT_H
#define ZQKUT_H

#include "zqkut/base.h"
#include "zqkut/uterr.h"
#include "zqkut/globals.h"
#include "zqkut/foundation.h"
#include "zqkut/strings.h"
#include "zqkut/resources.h"
#include "zqkut/charset.h"
#include "zqkut/options.h"
#include "zqkut/io.h"
#include "zqkut/iostreams.h"
#include "zqkut/md5.h"
#include "zqkut/crypto.h"
#include "zqkut/jpegenc.h"
#include "zqkut/zlibwrap.h"
#include "zqkut/group4.h"
#include "zqkut/storage.h"
#include "zqkut/cache.h"
#include "zqkut/list.h"
#include "zqkut/ole2.h"
#include "zqkut/compress.h"
#include "zqkut/base64.h"
#include "zqkut/jbig2.h"
#include "zqkut/lslist.h"
#include "zqkut/charmap.h"
#include "zqkut/bidi.h"
#include "zqkut/xml.h"
#include "zqkut/zip.h"
#include "zqkut/cab.h"
#include "zqkut/com.h"

#endif
