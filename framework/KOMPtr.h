#pragma once
// Smart interface pointer: holds one reference of a component interface.
// Reset releases and empties it; Out() empties it before handing its slot to
// a call that fills it; dereferencing an empty one throws KOM_E_POINTER as a
// KOMException.
#include <utility>

#include "framework/KOMResults.h"

template <class T>
class KOMPtr {
 public:
  KOMPtr() = default;
  KOMPtr(std::nullptr_t) {}
  // Takes a new reference of p.
  explicit KOMPtr(T* p) : p_(p) {
    if (p_) p_->AddRef();
  }
  KOMPtr(const KOMPtr& other) : KOMPtr(other.p_) {}
  KOMPtr(KOMPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  KOMPtr& operator=(const KOMPtr& other) {
    if (this != &other) {
      T* old = std::exchange(p_, other.p_);
      if (p_) p_->AddRef();
      if (old) old->Release();
    }
    return *this;
  }
  KOMPtr& operator=(KOMPtr&& other) noexcept {
    if (this != &other) {
      Reset();
      p_ = std::exchange(other.p_, nullptr);
    }
    return *this;
  }
  ~KOMPtr() { Reset(); }

  void Reset() {
    if (T* old = std::exchange(p_, nullptr)) old->Release();
  }
  // Adopts a reference the caller already owns.
  void Attach(T* p) {
    Reset();
    p_ = p;
  }
  // Gives up the reference without releasing it.
  T* Detach() { return std::exchange(p_, nullptr); }

  T** Out() {
    Reset();
    return &p_;
  }
  void** OutVoid() {
    Reset();
    return reinterpret_cast<void**>(&p_);
  }

  T* Get() const { return p_; }
  T* operator->() const {
    if (!p_) throw KOMException{KOM_E_POINTER};
    return p_;
  }
  T& operator*() const { return *operator->(); }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};
