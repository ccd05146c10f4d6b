/*
 * Builds a single ModelServices value on first call from the main built-in table, the axes-state
 * initializer and the figure-state saver, and returns a reference to it.
 */
#include "app/runtime/model_services.h"

#include "app/runtime/builtin_manifest.h"
#include "app/runtime/lifecycle.h"
#include "graphics/figures/axes_state.h"

namespace kvx {

const ModelServices& applicationModelServices() {
    static const ModelServices services{mainBuiltinTable(), initAxesState, saveFigureStateVariables};
    return services;
}

}  // namespace kvx
