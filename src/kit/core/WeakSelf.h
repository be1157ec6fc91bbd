#pragma once
#include <memory>

namespace kit {

// A weak reference to `self` typed as its own class, for completions and timers that must not
// keep an object alive: `[weak = kit::weakSelf(this)] { if (auto self = weak.lock()) ... }`.
// `T` derives (perhaps indirectly) from std::enable_shared_from_this; the pointer shares the
// owner's control block, so it expires with the object. Empty when nothing owns `self` yet.
template <typename T>
std::weak_ptr<T> weakSelf(T* self) {
    auto owner = self->weak_from_this().lock();
    if (!owner) return {};
    return std::shared_ptr<T>(std::move(owner), self);
}

}  // namespace kit
