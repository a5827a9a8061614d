// Listing rules at the sizes promised: a 1 MB listing page of 500 items in GBK read
// the way a run reads it (parse, evaluate the rule, decode, read the dates; goal
// under 20 ms), and the rule editor's preview of a 200 KB page from the click to the
// table filled, the loopback download included (goal under 100 ms). Prints figures,
// asserts nothing.
#include "extract/listing_rule.h"
#include "sources/rule_editor.h"
#include "support/event_wait.h"
#include "support/http_server.h"
#include "support/news_fixture.h"

#include <QApplication>
#include <QTableWidget>

#include <unicode/ucnv.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

using namespace velmora;
using Clock = std::chrono::steady_clock;

namespace {

std::string toGbk(const std::string& utf8) {
    UErrorCode status = U_ZERO_ERROR;
    std::string out(utf8.size() * 2 + 16, '\0');
    const int32_t n = ucnv_convert("GBK", "UTF-8", out.data(), static_cast<int32_t>(out.size()), utf8.data(),
                                   static_cast<int32_t>(utf8.size()), &status);
    out.resize(U_SUCCESS(status) ? static_cast<size_t>(n) : 0);
    return out;
}

// A portal's listing: each item a picture, a headline, a summary and a date in one of
// the forms Chinese pages print, padded with the markup such pages carry until the
// page reaches its size.
std::string listingPage(int items, size_t bytes) {
    static const char* const dates[] = {"5月1日 12:30", "3小时前", "2024-05-01 08:15", "今天 09:40", "05-01"};
    std::string head = "<!DOCTYPE html><html><head><meta charset=\"gbk\"><title>行业资讯</title>"
                       "<base href=\"/news/\"></head><body><div class=\"nav\"><a href=\"/\">首页</a></div>"
                       "<ul class=\"list\">";
    std::vector<std::string> bodies;
    size_t size = head.size() + 40;
    for (int i = 0; i < items; ++i) {
        const std::string n = std::to_string(i);
        std::string item = "<li class=\"item\"><div class=\"pic\"><a href=\"2024/0501/" + n +
                           ".html\"><img src=\"/img/" + n +
                           ".jpg\" alt=\"图片\"></a></div><div class=\"txt\"><h3>"
                           "<a href=\"2024/0501/" +
                           n + ".html\" target=\"_blank\">站长网：中小网站如何提升搜索引擎排名 第" + n +
                           "条 <b>重点</b></a></h3><p class=\"summary\">";
        item += "</p><span class=\"time\">";
        item += dates[i % std::size(dates)];
        item += "</span></div></li>";
        size += item.size();
        bodies.push_back(std::move(item));
    }
    // Summaries fill the page to its size, as long teasers do.
    const std::string sentence = "百度调整算法，网站运营者需要关注内容质量与用户体验。";
    const size_t perItem = bytes > size ? (bytes - size) / static_cast<size_t>(items) : 0;
    std::string page = head;
    for (std::string& item : bodies) {
        std::string summary;
        while (summary.size() + sentence.size() <= perItem)
            summary += sentence;
        const size_t at = item.find("</p>");
        item.insert(at, summary);
        page += item;
    }
    page += "</ul><div class=\"footer\">版权所有</div></body></html>";
    return page;
}

extract::ListingRule portalRule() {
    extract::ListingRule rule;
    rule.name = "portal";
    rule.itemPath = "//ul[@class='list']/li";
    rule.titlePath = ".//h3/a";
    rule.linkPath = ".//h3/a/@href";
    rule.datePath = ".//span[@class='time']";
    return rule;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// This thread's processor time: on a machine shared with builds the wall clock
// measures the neighbours as much as the code.
double cpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

void runPage() {
    // GBK is shorter than the UTF-8 it came from: aim, measure, aim again.
    size_t aim = 1024 * 1024;
    std::string page = toGbk(listingPage(500, aim));
    for (int tries = 0; tries < 3; ++tries) {
        aim = aim * (1024 * 1024) / page.size();
        page = toGbk(listingPage(500, aim));
    }
    const extract::ListingRule rule = portalRule();
    const extract::DateReference reference{QDate(2024, 5, 1), QDateTime(QDate(2024, 5, 1), QTime(13, 0))};
    std::vector<double> times, cpu;
    extract::Extraction out;
    for (int run = 0; run < 15; ++run) {
        const auto start = Clock::now();
        const double cpuStart = cpuMs();
        out = extract::ExtractPage(rule, page, "http://portal.cn/list/", "text/html", reference);
        cpu.push_back(cpuMs() - cpuStart);
        times.push_back(msSince(start));
    }
    int dated = 0;
    for (const auto& item : out.items)
        dated += !item.date.empty();
    std::printf("listing page, %.2f MB GBK, %d items (%zu kept, %d dated): median %.1f ms, best %.1f ms; "
                "processor time median %.1f ms (goal < 20 ms)\n",
                static_cast<double>(page.size()) / (1024 * 1024), out.listed, out.items.size(), dated, median(times),
                *std::min_element(times.begin(), times.end()), median(cpu));
}

void runPreview() {
    test::TempDir dir;
    test::makeCatalogueFile(dir.file("cd.cfg"));
    test::HttpServer server;
    std::string page = toGbk(listingPage(100, 290 * 1024));
    server.route("/list/2024-05-01.html", {200, page, "Content-Type: text/html; charset=gbk\r\n"});
    sources::RuleEditor::Setup setup;
    setup.catalogueFile = QString::fromStdString(dir.file("cd.cfg"));
    setup.day = [] { return QDate(2024, 5, 1); };
    sources::RuleEditor editor(setup);
    editor.reload();
    // A page of one day's items: the preview shows every one.
    extract::ListingRule rule = portalRule();
    rule.address = "{yyyy}-{mm}-{dd}.html";
    editor.setRule(rule);
    editor.setSampleAddress(QString::fromStdString(server.base() + "/list/"));
    editor.show();
    std::vector<double> times;
    for (int run = 0; run < 12; ++run) {
        const auto start = Clock::now();
        editor.preview();
        if (!test::waitFor([&] { return !editor.previewRunning(); }, 10000)) {
            std::printf("rule preview: no answer within 10 s\n");
            return;
        }
        QApplication::processEvents();
        times.push_back(msSince(start));
    }
    times.erase(times.begin()); // the first warms the pool and the fonts
    std::printf("rule preview, %.0f KB page: %d rows shown, median %.1f ms, best %.1f ms from the click, "
                "download included (goal < 100 ms)\n",
                static_cast<double>(page.size()) / 1024, editor.previewTable->rowCount(), median(times),
                *std::min_element(times.begin(), times.end()));
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    runPage();
    runPreview();
    return 0;
}
