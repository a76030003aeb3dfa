#include "animation/controller_text.h"

namespace kvr {

std::ostream& write_value_text(std::ostream& out, float v) { return out << v; }

std::ostream& write_value_text(std::ostream& out, const Vector2& v) {
    return out << "(" << v.x << " ," << v.y << ")";
}

std::ostream& write_value_text(std::ostream& out, const Vector3& v) {
    return out << "(" << v.x << " ," << v.y << " ," << v.z << ")";
}

std::ostream& write_value_text(std::ostream& out, const GQuat& q) {
    return out << "( {" << q.x << ", " << q.y << ", " << q.z << "}, " << q.w << ")";
}

}  // namespace kvr
