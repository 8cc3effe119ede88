// The store's layer reaching for a view: the build must refuse this file.
#include "Library/LibraryStore.h"
#include "Views/Theme/TextStyle.h"
