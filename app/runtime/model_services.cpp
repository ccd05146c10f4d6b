#include "app/runtime/model_services.h"

#include "app/runtime/builtin_manifest.h"
#include "graphics/figures/axes_state.h"

namespace kvx {

const ModelServices& applicationModelServices() {
    static const ModelServices services{mainBuiltinTable(), initAxesState};
    return services;
}

}  // namespace kvx
