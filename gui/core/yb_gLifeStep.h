// The steps of a page's life that most pages' gui_event answer alike, in one place:
// PAGE_INIT runs first_init (once, when the page stands in its window), PAGE_BEFORE_OPENED
// runs opening (before each showing) and, when the page gives one, PAGE_BT_CLOSE and
// WINDOW_CLOSE run closing. A step that returns a bool gives gui_event's answer; one that
// returns nothing answers true. The page's own cases stay in its switch.
#pragma once
#include <cstddef>
#include <type_traits>

#include "yb_gEvent.h"

template <class Step>
bool yb_gLife_run(Step& step) {
    if constexpr (std::is_void_v<std::invoke_result_t<Step&>>) {
        step();
        return true;
    } else {
        return step();
    }
}

// True when code is one of the steps, *answer then gui_event's answer.
template <class First, class Opening, class Closing = std::nullptr_t>
bool yb_gLife_step(int code, bool* answer, First first_init, Opening opening,
                   Closing closing = nullptr) {
    switch (code) {
        case PAGE_INIT:
            *answer = yb_gLife_run(first_init);
            return true;
        case PAGE_BEFORE_OPENED:
            *answer = yb_gLife_run(opening);
            return true;
        case PAGE_BT_CLOSE:
        case WINDOW_CLOSE:
            if constexpr (std::is_null_pointer_v<Closing>) {
                (void)closing;
                return false;
            } else {
                *answer = yb_gLife_run(closing);
                return true;
            }
        default:
            return false;
    }
}

// What closing does in yb_gLife_own_steps: nothing of the page's own (the step is left to the
// page's switch), or the window's close_application.
enum class yb_gLifeClose { none, application };

// The usual steps of a page: its own first_init_page and init_page, their results not read (each
// step answers true), and on close what close says.
template <class Page>
bool yb_gLife_own_steps(Page* page, int code, bool* answer,
                        yb_gLifeClose close = yb_gLifeClose::none) {
    auto first_init = [page] { page->first_init_page(); };
    auto opening = [page] { page->init_page(); };
    auto closing = [page] { page->close_application(); };
    if (close == yb_gLifeClose::application)
        return yb_gLife_step(code, answer, first_init, opening, closing);
    return yb_gLife_step(code, answer, first_init, opening);
}
