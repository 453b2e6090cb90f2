// The Python surface of quarn: the module, exec() and _cli_main(). The only file that talks to
// the interpreter; everything it calls is plain C++ that knows nothing of Python.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <stdlib.h>

#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "cli_main.h"
#include "launch.h"

namespace quarn {
namespace {

// A broken invariant or a failed write to a standard stream, raised in Python as the
// internal-fault exception rather than crashing the interpreter.
class InternalFault : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One type per process, created on first use. It derives from BaseException so that ordinary
// `except Exception` handlers do not swallow a fault.
PyObject* internal_fault_type() {
    static PyObject* type = nullptr;
    if (type == nullptr) {
        type = PyErr_NewExceptionWithDoc("quarn.InternalFault",
                                         "An internal fault of quarn (a bug, or a failed write to a standard stream).",
                                         PyExc_BaseException, nullptr);
    }
    return type;
}

// Runs `body` with every C++ failure turned into a Python exception; nothing C++ may unwind
// through the interpreter's frames.
template <class Body>
auto guarded(Body body, decltype(body()) failure) -> decltype(body()) {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        abort();  // allocation failure ends the process
    } catch (const std::exception& fault) {
        try {
            PyObject* type = internal_fault_type();
            if (type != nullptr) PyErr_SetString(type, fault.what());
        } catch (...) {
            abort();  // a second fault while reporting the first
        }
    } catch (...) {
        abort();
    }
    return failure;
}

// A str as UTF-8, lone surrogates replaced: for messages only.
std::string lossy_utf8(PyObject* text) {
    std::string out;
    if (PyObject* bytes = PyUnicode_AsEncodedString(text, "utf-8", "replace")) {
        char* data = nullptr;
        Py_ssize_t size = 0;
        if (PyBytes_AsStringAndSize(bytes, &data, &size) == 0) out.assign(data, static_cast<size_t>(size));
        Py_DECREF(bytes);
    }
    PyErr_Clear();
    return out;
}

// Python's description of the pending exception, for the text of an internal fault.
std::string pending_error_text() {
    PyObject *type, *value, *traceback;
    PyErr_Fetch(&type, &value, &traceback);
    std::string text = "unknown error";
    if (value != nullptr) {
        if (PyObject* str = PyObject_Str(value)) {
            text = lossy_utf8(str);
            Py_DECREF(str);
        }
    }
    PyErr_Clear();
    Py_XDECREF(type);
    Py_XDECREF(value);
    Py_XDECREF(traceback);
    return text;
}

std::string type_name(PyObject* object) {
    std::string name = "object";
    if (PyObject* attr = PyObject_GetAttrString(reinterpret_cast<PyObject*>(Py_TYPE(object)), "__name__")) {
        if (PyUnicode_Check(attr)) name = lossy_utf8(attr);
        Py_DECREF(attr);
    }
    PyErr_Clear();
    return name;
}

// The UTF-8 bytes of a str, strictly: lone surrogates leave Python's own UnicodeEncodeError set.
std::optional<std::string> utf8_bytes(PyObject* text) {
    PyObject* bytes = PyUnicode_AsUTF8String(text);
    if (bytes == nullptr) return std::nullopt;
    char* data = nullptr;
    Py_ssize_t size = 0;
    std::optional<std::string> out;
    if (PyBytes_AsStringAndSize(bytes, &data, &size) == 0) out.emplace(data, static_cast<size_t>(size));
    Py_DECREF(bytes);
    return out;
}

// Raises TypeError "argument '{name}': {text}" with a TypeError carrying {text} as its cause.
void raise_argument_error(const char* name, const std::string& text) {
    PyObject* cause = PyObject_CallFunction(PyExc_TypeError, "s", text.c_str());
    if (cause == nullptr) return;
    std::string outer_text = std::string("argument '") + name + "': " + text;
    PyObject* outer = PyObject_CallFunction(PyExc_TypeError, "s", outer_text.c_str());
    if (outer == nullptr) {
        Py_DECREF(cause);
        return;
    }
    PyException_SetCause(outer, cause);  // steals `cause`
    PyErr_SetObject(PyExc_TypeError, outer);
    Py_DECREF(outer);
}

std::string cannot_convert(PyObject* object, const char* expected) {
    return "'" + type_name(object) + "' object cannot be converted to '" + expected + "'";
}

// A list or tuple (any sequence but a str) of str, as UTF-8 byte strings. Iterators, sets and
// dicts are not sequences; bytes and path objects are not str.
std::optional<std::vector<std::string>> string_sequence(const char* name, PyObject* object) {
    if (PyUnicode_Check(object)) {
        raise_argument_error(name, "a str is not accepted as a sequence of str");
        return std::nullopt;
    }
    if (!PySequence_Check(object) || PyDict_Check(object)) {
        raise_argument_error(name, cannot_convert(object, "Sequence"));
        return std::nullopt;
    }
    Py_ssize_t size = PySequence_Size(object);
    if (size < 0) return std::nullopt;
    std::vector<std::string> out;
    out.reserve(static_cast<size_t>(size));
    for (Py_ssize_t i = 0; i < size; ++i) {
        PyObject* item = PySequence_GetItem(object, i);
        if (item == nullptr) return std::nullopt;
        if (!PyUnicode_Check(item)) {
            raise_argument_error(name, cannot_convert(item, "str"));
            Py_DECREF(item);
            return std::nullopt;
        }
        std::optional<std::string> bytes = utf8_bytes(item);
        Py_DECREF(item);
        if (!bytes) return std::nullopt;
        out.push_back(std::move(*bytes));
    }
    return out;
}

// A real bool, or NumPy's boolean scalar.
std::optional<bool> strict_bool(const char* name, PyObject* object) {
    if (PyBool_Check(object)) return object == Py_True;
    std::string type = type_name(object);
    if (type == "bool_" || type == "bool") {
        PyObject* module = PyObject_GetAttrString(reinterpret_cast<PyObject*>(Py_TYPE(object)), "__module__");
        bool numpy = module != nullptr && PyUnicode_Check(module) &&
                     PyUnicode_CompareWithASCIIString(module, "numpy") == 0;
        Py_XDECREF(module);
        PyErr_Clear();
        if (numpy) {
            int truth = PyObject_IsTrue(object);
            if (truth < 0) return std::nullopt;
            return truth == 1;
        }
    }
    raise_argument_error(name, cannot_convert(object, "bool"));
    return std::nullopt;
}

enum Parameter { ARGV, WRITE, ENV_DIR, UNSET_ENV, CONFIG, NO_CONFIG, PARAMETER_COUNT };
constexpr const char* PARAMETER_NAMES[PARAMETER_COUNT] = {"argv", "write", "env_dir", "unset_env", "config",
                                                          "no_config"};

// Matches the call to exec(argv, *, write=None, env_dir=None, unset_env=None, config=None,
// no_config=False) with the interpreter's own wording for calls that do not fit.
bool match_signature(PyObject* args, PyObject* kwargs, PyObject* (&values)[PARAMETER_COUNT]) {
    Py_ssize_t positional = PyTuple_Size(args);
    if (positional > 1) {
        PyErr_Format(PyExc_TypeError, "exec() takes 1 positional argument but %zd were given", positional);
        return false;
    }
    if (positional == 1) values[ARGV] = PyTuple_GetItem(args, 0);
    if (kwargs != nullptr) {
        PyObject *key, *value;
        Py_ssize_t pos = 0;
        while (PyDict_Next(kwargs, &pos, &key, &value)) {
            if (!PyUnicode_Check(key)) {
                PyErr_SetString(PyExc_TypeError, "keywords must be strings");
                return false;
            }
            int index = -1;
            for (int i = 0; i < PARAMETER_COUNT; ++i) {
                if (PyUnicode_CompareWithASCIIString(key, PARAMETER_NAMES[i]) == 0) index = i;
            }
            if (index < 0) {
                PyErr_Format(PyExc_TypeError, "exec() got an unexpected keyword argument '%U'", key);
                return false;
            }
            if (index == ARGV && positional == 1) {
                PyErr_SetString(PyExc_TypeError, "exec() got multiple values for argument 'argv'");
                return false;
            }
            values[index] = value;
        }
    }
    if (values[ARGV] == nullptr) {
        PyErr_SetString(PyExc_TypeError, "exec() missing 1 required positional argument: 'argv'");
        return false;
    }
    return true;
}

// Converts the arguments into a launch request; nullopt with a Python exception set on failure.
std::optional<LaunchOptions> convert_exec_arguments(PyObject* (&values)[PARAMETER_COUNT]) {
    LaunchOptions options;
    std::optional<std::vector<std::string>> argv = string_sequence("argv", values[ARGV]);
    if (!argv) return std::nullopt;
    options.command = {LaunchCommand::Kind::Direct, {}, std::move(*argv)};
    std::vector<std::string>* lists[] = {&options.write, &options.env_dir, &options.unset_env};
    for (int i = WRITE; i <= UNSET_ENV; ++i) {
        if (values[i] == nullptr || values[i] == Py_None) continue;
        std::optional<std::vector<std::string>> list = string_sequence(PARAMETER_NAMES[i], values[i]);
        if (!list) return std::nullopt;
        *lists[i - WRITE] = std::move(*list);
    }
    std::optional<std::string> config;
    if (values[CONFIG] != nullptr && values[CONFIG] != Py_None) {
        if (!PyUnicode_Check(values[CONFIG])) {
            raise_argument_error("config", cannot_convert(values[CONFIG], "str"));
            return std::nullopt;
        }
        config = utf8_bytes(values[CONFIG]);
        if (!config) return std::nullopt;
    }
    bool no_config = false;
    if (values[NO_CONFIG] != nullptr) {
        std::optional<bool> flag = strict_bool("no_config", values[NO_CONFIG]);
        if (!flag) return std::nullopt;
        no_config = *flag;
    }
    if (config && no_config) {
        PyErr_SetString(PyExc_RuntimeError, "--config and --no-config cannot be used together");
        return std::nullopt;
    }
    if (config) {
        options.config = {ConfigSource::Kind::Explicit, std::move(*config)};
    } else if (no_config) {
        options.config = {ConfigSource::Kind::Disabled, {}};
    }
    return options;
}

PyObject* exec_function(PyObject*, PyObject* args, PyObject* kwargs) {
    return guarded(
        [&]() -> PyObject* {
            PyObject* values[PARAMETER_COUNT] = {};
            if (!match_signature(args, kwargs, values)) return nullptr;
            std::optional<LaunchOptions> options = convert_exec_arguments(values);
            if (!options) return nullptr;
            // Comes back only when the launch failed.
            std::string message = launch(std::move(*options)).message();
            PyErr_SetObject(PyExc_RuntimeError, PyUnicode_FromStringAndSize(message.data(),
                                                                            static_cast<Py_ssize_t>(message.size())));
            return nullptr;
        },
        nullptr);
}

// sys.argv as UTF-8 byte strings; internal faults for what the console command cannot run with.
std::vector<std::string> read_sys_argv() {
    PyObject* sys = PyImport_ImportModule("sys");
    if (sys == nullptr) throw InternalFault("failed to import sys: " + pending_error_text());
    PyObject* argv = PyObject_GetAttrString(sys, "argv");
    Py_DECREF(sys);
    if (argv == nullptr) throw InternalFault("no sys.argv: " + pending_error_text());
    std::optional<std::vector<std::string>> list = string_sequence("argv", argv);
    Py_DECREF(argv);
    if (!list) throw InternalFault("sys.argv not list of strings: " + pending_error_text());
    return std::move(*list);
}

PyObject* cli_main_function(PyObject*, PyObject*) {
    return guarded(
        []() -> PyObject* {
            std::vector<std::string> argv = read_sys_argv();
            std::string prog = argv.empty() ? "quarn" : argv.front();
            std::vector<std::string> args(argv.begin() + (argv.empty() ? 0 : 1), argv.end());
            try {
                run_command_line(prog, args);
            } catch (const OutputError& error) {
                throw InternalFault(error.what());
            }
            Py_RETURN_NONE;
        },
        nullptr);
}

// The signature lines are what the interpreter reads as __text_signature__; no further docstring.
PyMethodDef exec_definition = {
    "exec", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(exec_function)), METH_VARARGS | METH_KEYWORDS,
    "exec(argv, *, write=None, env_dir=None, unset_env=None, config=None, no_config=False)\n--\n\n"};
PyMethodDef cli_main_definition = {"_cli_main", cli_main_function, METH_NOARGS, "_cli_main()\n--\n\n"};

// Appends `name` to the module's __all__, creating the list on first use.
bool append_to_all(PyObject* module, PyObject* name) {
    PyObject* all = PyObject_GetAttrString(module, "__all__");
    if (all == nullptr) {
        PyErr_Clear();
        all = PyList_New(0);
        if (all == nullptr || PyObject_SetAttrString(module, "__all__", all) != 0) {
            Py_XDECREF(all);
            return false;
        }
    }
    int rc = PyList_Check(all) ? PyList_Append(all, name) : -1;
    Py_DECREF(all);
    if (rc != 0) throw InternalFault("could not append __name__ to __all__: " + pending_error_text());
    return true;
}

bool add_function(PyObject* module, PyMethodDef* definition) {
    PyObject* module_name = PyModule_GetNameObject(module);
    if (module_name == nullptr) return false;
    PyObject* function = PyCFunction_NewEx(definition, module, module_name);
    Py_DECREF(module_name);
    if (function == nullptr) return false;
    PyObject* name = PyObject_GetAttrString(function, "__name__");
    bool ok = name != nullptr && append_to_all(module, name) && PyObject_SetAttr(module, name, function) == 0;
    Py_XDECREF(name);
    Py_DECREF(function);
    return ok;
}

int module_exec(PyObject* module) {
    return guarded(
        [&]() -> int {
            if (!PyModule_Check(module)) {
                PyErr_Format(PyExc_TypeError, "'%s' object cannot be converted to 'PyModule'", type_name(module).c_str());
                return -1;
            }
            if (!add_function(module, &exec_definition) || !add_function(module, &cli_main_definition)) return -1;
            PyObject* version_name = PyUnicode_FromString("__version__");
            if (version_name == nullptr) return -1;
            bool ok = append_to_all(module, version_name);
            Py_DECREF(version_name);
            if (!ok || PyModule_AddStringConstant(module, "__version__", "0.0.8") != 0) return -1;
            return 0;
        },
        -1);
}

PyModuleDef_Slot module_slots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(module_exec)},
    {0, nullptr},
};

PyModuleDef module_definition = {
    PyModuleDef_HEAD_INIT, "quarn", "", 0, nullptr, module_slots, nullptr, nullptr, nullptr,
};

}  // namespace
}  // namespace quarn

extern "C" __attribute__((visibility("default"))) PyObject* PyInit_quarn(void) {
    return PyModuleDef_Init(&quarn::module_definition);
}
