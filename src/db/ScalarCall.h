#pragma once

#include <cstdint>
#include <string_view>

// One call of a function registered with DbConnection::addFunction: its arguments and its
// result. Text is UTF-8 and valid only during the call. Auxiliary data kept on an argument
// stays with the statement while that argument does not change (a constant pattern is prepared
// once per statement instead of once per row).
class ScalarCall {
public:
    // Made by the engine's side only (see SqliteFunctions.cpp).
    ScalarCall(void* context, int argc, void** argv, void* userData)
        : m_context(context), m_argv(argv), m_argc(argc), m_userData(userData) {}

    int argumentCount() const { return m_argc; }
    bool isNull(int arg) const;
    std::string_view text(int arg) const; // empty for NULL
    int64_t int64(int arg) const;
    double real(int arg) const;

    // What the registration handed over (DbConnection::addFunction's userData).
    void* userData() const { return m_userData; }
    void* auxData(int arg) const;
    // Keeps `data` on argument `arg`; `destroy` frees it when it is dropped (at once when it
    // cannot be kept: auxData then stays nullptr).
    void setAuxData(int arg, void* data, void (*destroy)(void*));

    void setNull();
    void setInt64(int64_t value);
    void setReal(double value);
    void setText(std::string_view utf8); // copied
    void setError(std::string_view message);

private:
    void* m_context;
    void** m_argv;
    int m_argc;
    void* m_userData;
};
