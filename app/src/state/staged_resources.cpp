#include <velloran/resources.h>

namespace velloran {

std::filesystem::path staged_resource_dir() { return VELLORAN_STAGED_RESOURCES; }

}  // namespace velloran
