// The yardstick for `import tavrin`: a pybind11 module with one function.
#include <pybind11/pybind11.h>

PYBIND11_MODULE(trivial, m)
{
    m.def("version", [] { return "1.0"; });
}
