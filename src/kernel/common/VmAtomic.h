#pragma once
// Sequentially consistent atomic helpers for the kernel's shared counters and
// pointer slots. Each works on a std::atomic or on a plain field (through
// std::atomic_ref), so records with fixed layouts can keep plain integers.
// REQUIRES for the plain-field forms: the field is naturally aligned and every
// concurrent access to it goes through these helpers.
//
// atomic_set stores unconditionally: a set made while another thread writes the
// counter is never silently dropped. atomic_exchange_ptr is one atomic
// exchange, so of two threads taking the same slot (passing nullptr to take
// ownership of what it holds) exactly one receives the pointer.

#include <atomic>
#include <cstdint>
#include <type_traits>

template <class T>
concept VmCounter32 = std::is_integral_v<T> && sizeof(T) == 4;

// Stores `value`; returns the value now held (the one stored).
namespace VM::detail {
// Two's-complement wrap-around, as the atomic operation itself does, without
// signed overflow in the caller's arithmetic.
template <VmCounter32 T> constexpr T wrap_add(T a, T b) {
  using U = std::make_unsigned_t<T>;
  return static_cast<T>(static_cast<U>(static_cast<U>(a) + static_cast<U>(b)));
}
template <VmCounter32 T> constexpr T wrap_sub(T a, T b) {
  using U = std::make_unsigned_t<T>;
  return static_cast<T>(static_cast<U>(static_cast<U>(a) - static_cast<U>(b)));
}
} // namespace VM::detail

template <VmCounter32 T> T atomic_set(std::atomic<T>* counter, std::type_identity_t<T> value) {
  counter->exchange(value);
  return value;
}
template <VmCounter32 T> T atomic_set(T* counter, std::type_identity_t<T> value) {
  std::atomic_ref<T>(*counter).exchange(value);
  return value;
}

// Adds `n` and returns the new value; adding 0 is an atomic read.
template <VmCounter32 T> T atomic_add_fetch(std::atomic<T>* counter, std::type_identity_t<T> n) {
  return VM::detail::wrap_add<T>(counter->fetch_add(n), n);
}
template <VmCounter32 T> T atomic_add_fetch(T* counter, std::type_identity_t<T> n) {
  return VM::detail::wrap_add<T>(std::atomic_ref<T>(*counter).fetch_add(n), n);
}

// Subtracts `n` and returns the new value.
template <VmCounter32 T> T atomic_sub_fetch(std::atomic<T>* counter, std::type_identity_t<T> n) {
  return VM::detail::wrap_sub<T>(counter->fetch_sub(n), n);
}
template <VmCounter32 T> T atomic_sub_fetch(T* counter, std::type_identity_t<T> n) {
  return VM::detail::wrap_sub<T>(std::atomic_ref<T>(*counter).fetch_sub(n), n);
}

// Puts `pointer` into the slot and returns what the slot held before.
template <class T> T* atomic_exchange_ptr(std::atomic<T*>* slot, std::type_identity_t<T*> pointer) {
  return slot->exchange(pointer);
}
template <class T> T* atomic_exchange_ptr(T** slot, std::type_identity_t<T*> pointer) {
  return std::atomic_ref<T*>(*slot).exchange(pointer);
}
