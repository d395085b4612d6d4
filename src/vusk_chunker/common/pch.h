// Precompiled for every target: the interpreter's API and pybind11's object layer.
#pragma once
#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <pybind11/pybind11.h>

#include <string>
#include <string_view>
#include <vector>
