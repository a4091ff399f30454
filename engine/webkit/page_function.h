#pragma once
// A function of a page, held by the program as an engine value. Calling it sends the call to
// the page, which runs it when its script is free; the caller never waits for the page.
#include <cstdint>

#include "engine/value.h"

namespace engine::webkit {

class PageFunction : public engine::ScriptObject {
public:
    PageFunction(std::uint64_t pageId, std::uint64_t id) : pageId_(pageId), id_(id) {}
    ~PageFunction() override;

    bool isFunction() const override { return true; }
    // On the UI thread. The result stays undefined: the page's answer never comes back.
    bool call(const VALUE* self, UINT argc, const VALUE* argv, VALUE* result) override;

    std::uint64_t pageId() const { return pageId_; }
    std::uint64_t id() const { return id_; }

private:
    std::uint64_t pageId_;
    std::uint64_t id_;
};

}  // namespace engine::webkit
