#pragma once

#include <cstddef>
#include <functional>
#include <string>

// One kind of per-item report (a skipped record, an unknown name): the first
// few items are reported one line each, the rest only counted, and finish()
// reports the total of those left out. A bad file can hold millions of bad
// items; a few lines say what is wrong, the total says how much.
class ReportLimit
{
public:
    static constexpr std::size_t defaultLines = 8;

    using Report = std::function<void(const std::string&)>;

    // `furtherItems`: how the total line names what was left out, as in
    // "3 further <furtherItems>".
    ReportLimit(Report report, std::string furtherItems, std::size_t lines = defaultLines)
        : report(std::move(report)), furtherItems(std::move(furtherItems)), lines(lines)
    {
    }

    // Reports `line` while within the limit; counts the item either way. The
    // line is built only when it is reported.
    template <typename MakeLine> void add(const MakeLine& makeLine)
    {
        if (++items <= lines)
            report(makeLine());
    }

    void finish()
    {
        if (items > lines)
            report(std::to_string(items - lines) + " further " + furtherItems);
        items = 0;
    }

    std::size_t count() const { return items; }

private:
    Report report;
    std::string furtherItems;
    std::size_t lines;
    std::size_t items = 0;
};
