#include "animation/key_list.h"

#include "animation/key_list_impl.h"

namespace kvr {

template class KeyList<float>;
template class KeyList<Vector2>;
template class KeyList<Vector3>;

}  // namespace kvr
