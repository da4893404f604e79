// WebView2.h includes <EventToken.h>; MinGW-w64 ships it only as lower-case eventtoken.h, which a
// case-sensitive file system does not find under the other name.
#pragma once
#include <eventtoken.h>
