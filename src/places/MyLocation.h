#pragma once
#include <cstdint>
#include <string>

#include "kit/services/BackendQuery.h"

// A haunted place as the backend stores it: an object of the class "DediduzUDU".
class MyLocation : public kit::BackendObject {
public:
    MyLocation() : kit::BackendObject(parseClassName()) {}
    explicit MyLocation(const std::string& className) : kit::BackendObject(className) {}
    static std::string parseClassName() { return "DediduzUDU"; }
    // Registers the class with the backend client (once per process is enough; again is harmless).
    static void registerSubclass() { kit::BackendObject::registerSubclass<MyLocation>(); }

    // Declared by the backend class; nothing reads or writes them.
    std::string displayName;
    bool fireProof = false;
    int64_t rupees = 0;
};
