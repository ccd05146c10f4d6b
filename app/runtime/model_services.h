// The services the application model takes from the layers above it, as
// this runtime assembles them: the main built-in table and the figures'
// construction of a fresh axes state. Hosts point their hooks at it before
// they create a block.
#pragma once

#include "app/model/host_hooks.h"

namespace kvx {

const ModelServices& applicationModelServices();

}  // namespace kvx
