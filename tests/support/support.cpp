// Test support code lives in headers; this unit gives the library a body.
#include "support/memimage.h"
#include "support/tempdir.h"
