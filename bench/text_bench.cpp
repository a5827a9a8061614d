// The text helpers on a 1 MB Chinese UTF-8 listing page full of references.
#include "extract/text_helpers.h"
#include "support/sample_pages.h"

#include <benchmark/benchmark.h>

#include <string>

using namespace velmora::extract;

static std::string ListingPage() {
    std::string page;
    // Whole pages of 1,000 items are appended, numbering on from the last, until the text reaches
    // 1 MiB, so the page ends a little over that size.
    for (int first = 0; page.size() < 1024 * 1024; first += 1000)
        page += velmora::test::Admin5Page(velmora::test::NumberedItems(
            first, 1000, "站长网：中小网站如何提升搜索引擎排名 &#20013;&#25991;&#x4E2D; &amp; 百度调整算法 ", "html/",
            "2009-05-12"));
    return page;
}

static void Utf8PageToCodePage(benchmark::State& state) {
    const std::string page = ListingPage();
    for (auto _ : state) {
        std::string out = DecodeNumericEntities(Utf8ToCodePage(page, 936));
        benchmark::DoNotOptimize(out);
    }
    // Throughput counts the UTF-8 input, not the converted output.
    state.SetBytesProcessed(static_cast<int64_t>(page.size()) * state.iterations());
}
BENCHMARK(Utf8PageToCodePage)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
