// Entry points: a plain stage function becomes a function of a module, with the
// argument binding a `def` gives and the one guard, from its name and parameters:
//
//   constexpr auto kProcess = vusk::signature("process", "archive_path", "config");
//   PyMethodDef def = vusk::method_def<pipeline::process, kProcess>();
//
// A stage that takes one more parameter than the signature names gets the entry's
// `self` (the module) first, converted to that parameter's type; an omitted optional
// argument reaches the stage as a null handle.
#pragma once

#include <array>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

#include "common/pyutil.h"

namespace vusk {

// One parameter; `default_text` (only for trailing optional ones) is what the text
// signature shows, the stage itself supplies the value.
struct Param {
  constexpr Param(const char* name, const char* default_text = nullptr)  // NOLINT: implicit
      : name(name), default_text(default_text) {}
  const char* name;
  const char* default_text;
};

template <size_t N>
struct Signature {
  const char* name;  // as errors and __name__ show it
  std::array<const char*, N> params;
  std::array<const char*, N> defaults;  // null for a required parameter

  constexpr size_t required() const {
    size_t count = 0;
    while (count < N && defaults[count] == nullptr) ++count;
    return count;
  }

  // "(a, b, c=0.2)", as __text_signature__ gives it.
  std::string text_signature() const {
    std::string out = "(";
    for (size_t i = 0; i < N; ++i) {
      if (i > 0) out += ", ";
      out += params[i];
      if (defaults[i] != nullptr) {
        out += "=";
        out += defaults[i];
      }
    }
    return out + ")";
  }
};

template <class... P>
constexpr Signature<sizeof...(P)> signature(const char* name, P... params) {
  return {name, {Param(params).name...}, {Param(params).default_text...}};
}

namespace entry_detail {

template <class F>
struct StageTraits;
template <class R, class... A>
struct StageTraits<R (*)(A...)> {
  static constexpr size_t arity = sizeof...(A);
  using First = std::decay_t<std::tuple_element_t<0, std::tuple<A..., void>>>;
};

template <class Call>
py::object as_result(Call&& call) {
  using R = decltype(call());
  if constexpr (std::is_void_v<R>) {
    call();
    return py::none();
  } else {
    return py::object(call());
  }
}

template <auto Stage, size_t N, size_t... I>
py::object call_stage(PyObject* self, PyObject* const* a, std::index_sequence<I...>) {
  using Traits = StageTraits<decltype(Stage)>;
  static_assert(Traits::arity == N || Traits::arity == N + 1,
                "a stage takes the signature's parameters, after the module or not");
  if constexpr (Traits::arity == N + 1) {
    using Self = typename Traits::First;
    return as_result([&] { return Stage(Self(self), a[I]...); });
  } else {
    (void)self;
    return as_result([&] { return Stage(a[I]...); });
  }
}

}  // namespace entry_detail

// The vectorcall (METH_FASTCALL | METH_KEYWORDS) function of one entry point.
template <auto Stage, const auto& Sig>
PyObject* entry(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                PyObject* kwnames) noexcept {
  return guarded([&] {
    constexpr size_t n = std::tuple_size_v<decltype(Sig.params)>;
    PyObject* bound[n > 0 ? n : 1];
    bind_arguments(Sig.name, args, nargs, kwnames, Sig.params.data(), n, Sig.required(), bound);
    return entry_detail::call_stage<Stage, n>(self, bound, std::make_index_sequence<n>{});
  });
}

// "(a, b)", kept for the life of the process.
template <const auto& Sig>
const char* text_signature() {
  static const std::string text = Sig.text_signature();
  return text.c_str();
}

// "name(a, b)\n--\n\n": a doc that is only a text signature, so __doc__ is None.
template <const auto& Sig>
const char* method_doc() {
  static const std::string doc = Sig.name + Sig.text_signature() + "\n--\n\n";
  return doc.c_str();
}

template <auto Stage, const auto& Sig>
PyMethodDef method_def() {
  return {Sig.name,
          reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&entry<Stage, Sig>)),
          METH_FASTCALL | METH_KEYWORDS, method_doc<Sig>()};
}

}  // namespace vusk
