// The store's layer including only the layers it stands on: this file builds, so the refusals
// beside it come from the layers and from nothing else.
#include "Accounts/BookAccount.h"
#include "Core/UnicodeText.h"
#include "Library/LibraryStore.h"
#include "Shell/InstanceChannel.h"
#include "Share/SharedLink.h"
