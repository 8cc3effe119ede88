// The store's layer reaching for the web engine's: the build must refuse this file.
#include "Library/LibraryStore.h"
#include "Web/WebPageCapture.h"
