#pragma once
// Native script objects: the asset (a reference-counted object that a page can hold) and the
// passport that describes its class, properties and methods to the page.
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "engine/api.h"

struct som_asset_t {
    virtual long asset_add_ref() = 0;
    virtual long asset_release() = 0;
    virtual long asset_get_interface(const char* name, void** out) = 0;
    virtual som_passport_t* asset_get_passport() = 0;

protected:
    ~som_asset_t() = default;
};

typedef SBOOL som_method_t(som_asset_t* thing, UINT argc, const VALUE* argv, VALUE* p_result);
typedef SBOOL som_prop_getter_t(som_asset_t* thing, VALUE* p_value);
typedef SBOOL som_prop_setter_t(som_asset_t* thing, const VALUE* p_value);
typedef SBOOL som_item_getter_t(som_asset_t* thing, const VALUE* p_key, VALUE* p_value);
typedef SBOOL som_item_setter_t(som_asset_t* thing, const VALUE* p_key, const VALUE* p_value);
typedef SBOOL som_item_next_t(som_asset_t* thing, VALUE* p_idx, VALUE* p_value);
typedef SBOOL som_any_prop_getter_t(som_asset_t* thing, UINT64 propSymbol, VALUE* p_value);
typedef SBOOL som_any_prop_setter_t(som_asset_t* thing, UINT64 propSymbol, const VALUE* p_value);

struct som_property_def_t {
    void* reserved;
    som_atom_t name;
    som_prop_getter_t* getter;
    som_prop_setter_t* setter;
};

struct som_method_def_t {
    void* reserved;
    som_atom_t name;
    std::size_t params;  // the engine passes exactly this many arguments: extra ones dropped, missing ones undefined
    som_method_t* func;
};

struct som_passport_t {
    UINT64 flags;
    som_atom_t name;  // the class name: the page finds a window's object by it (Window.this.<name>)
    const som_property_def_t* properties;
    std::size_t n_properties;
    const som_method_def_t* methods;
    std::size_t n_methods;
    som_item_getter_t* item_getter;
    som_item_setter_t* item_setter;
    som_item_next_t* item_next;
    som_any_prop_getter_t* prop_getter;
    som_any_prop_setter_t* prop_setter;
};

namespace sciter::om {

template <class AT>
class iasset : public som_asset_t {
public:
    virtual ~iasset() = default;
    virtual void asset_finalize() = 0;
};

// Counted by the engine and the program alike; the last release deletes the object, through
// the virtual destructor, on the releasing thread.
template <class AT>
class asset : public iasset<asset<AT>> {
public:
    long asset_add_ref() override { return refcount_.fetch_add(1, std::memory_order_relaxed) + 1; }

    long asset_release() override
    {
        const std::int32_t left = refcount_.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left == 0)
            this->asset_finalize();
        return left;
    }

    long asset_get_interface(const char*, void** out) override
    {
        if (out)
            *out = nullptr;
        return 0;
    }

    som_passport_t* asset_get_passport() override { return nullptr; }
    void asset_finalize() override { delete this; }

    long asset_refcount() const { return refcount_.load(std::memory_order_acquire); }

private:
    std::atomic<std::int32_t> refcount_{0};
};

}  // namespace sciter::om
