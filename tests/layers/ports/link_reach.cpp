// A fixture of the layer check: the port engine reaching up into the window.
#include "platform/msg/message.h"
#include "commwin/mainfrm.h"
