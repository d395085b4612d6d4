// Private stages of this subsystem, exposed to the tests.
#include "quarvel/testing/hooks.h"

namespace vusk::quarvel::testing {

void register_table_chunking_hooks(pybind11::module_& /*m*/) {}

}  // namespace vusk::quarvel::testing
