/*
 * Supplies an empty EnsureCommonControlClasses: calls link, but register nothing.
 */
#include "platform/ui/layer_state.h"
namespace zwin {
// The qualified definition needs the earlier declaration from layer_state.h.
void detail::EnsureCommonControlClasses() {}
}
