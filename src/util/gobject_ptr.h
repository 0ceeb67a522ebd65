// The owning pointer for GObjects kept beyond one scope (members, return
// values); locals use g_autoptr. Releases its reference with the owner.
#pragma once

#include <glib-object.h>

#include <memory>

struct GObjectUnref {
    void operator()(gpointer object) const {
        if (object)
            g_object_unref(object);
    }
};
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;
