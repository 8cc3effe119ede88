/*
 * Defines the destructor out of line, giving the interface's vtable one home.
 */
#include "Share/SharedAttachment.h"

SharedAttachment::~SharedAttachment() = default;
