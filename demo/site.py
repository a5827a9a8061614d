#!/usr/bin/env python3
"""A small local news site for trying Velmora without the real webmaster sites.

It serves today's listing page in each listing kind the program reads (admin5 and
jz123 in code page 936, chinaz in UTF-8 with numeric character references), an
RSS 2.0 feed, a forum's list of recent threads in a layout of its own that a
listing rule of the demo catalogue reads (code page 936, dates like "5月1日 12:30"
and "3小时前"), and one article page behind every item, so a double click shows
something even offline. "Today" is fixed when the site starts.

    site.py serve --port-file FILE   serve on a free loopback port, written to FILE
    site.py catalogue CD_FILE BASE   put the demo rows into a catalogue file
    site.py check                    start the site, check every page, stop it
    site.py titles                   today's titles per source, "kind<TAB>title" in UTF-8
"""

import argparse
import datetime
import email.utils
import html
import os
import re
import signal
import socket
import sqlite3
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.parse
import urllib.request
import xml.etree.ElementTree as ET
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

# Titles per source; every character is in code page 936, so the GBK pages can hold them.
TITLES = {
    "admin5": [
        "站长必读：新站上线前三个月的SEO节奏",
        "虚拟主机还是云服务器？中小站点选型指南",
        "网站日志分析入门：从访问记录看蜘蛛抓取",
        "百度收录变慢怎么办？七个排查步骤",
        "独立博客如何做内容规划与更新频率",
        "外链建设的误区：数量不等于质量",
        "网站改版不掉排名的迁移清单",
        "站长访谈：一个地方门户的十年运营",
        "CDN加速配置实战：静态资源与缓存策略",
        "网站被挂马后的应急处理流程",
        "移动端适配对搜索排名的影响",
        "论坛社区如何留住第一批活跃用户",
        "域名续费与备案：容易忽视的细节",
        "广告联盟收入下滑，站长如何开源",
        "长尾关键词挖掘的五种方法",
    ],
    "chinaz": [
        "中文网站流量统计工具横向评测",
        "服务器带宽不够用？先看这份监控指标",
        "HTTPS全站部署后的性能优化",
        "站内搜索体验提升：分词与排序",
        "网站跳出率高的常见原因与对策",
        "数据库慢查询拖垮网站的排查记录",
        "个人站长如何做好数据备份",
        "搜索引擎算法更新后的排名波动分析",
        "网页加载速度每快一秒转化率提升多少",
        "内容采集站为何越来越难生存",
        "友情链接交换的标准与风险",
        "网站地图提交与抓取频次的关系",
        "企业建站常见的十个安全隐患",
        "从零搭建站点访问统计后台",
        "域名解析生效慢的原因汇总",
        "中小网站的运维自动化实践",
    ],
    "jz123": [
        "建站教程：用静态页面搭建企业官网",
        "网页设计配色方案与用户体验",
        "主机面板常用功能一览",
        "网站导航结构设计的基本原则",
        "图片压缩与懒加载提升页面速度",
        "如何为网站选择合适的开源程序",
        "建站新手常犯的七个错误",
        "表单防垃圾提交的几种做法",
        "网站模板修改入门：从页头到页脚",
        "伪静态规则配置与收录效果",
        "站点迁移主机的完整步骤",
        "网页标题与描述的撰写技巧",
    ],
    "rss": [
        "每日站长快讯：搜索流量周报",
        "云主机价格调整，站长成本怎么算",
        "访问统计新功能：实时来源分析",
        "网站安全周报：常见漏洞与修补",
        "内容营销：一篇好文章带来的长期流量",
        "站长问答：收录与索引有什么区别",
        "小站点的邮件订阅运营经验",
        "搜索结果页面展示样式的新变化",
        "网站服务器迁移到新机房的经验",
        "每日站长快讯：域名市场动态",
    ],
    "luntan": [
        "求助：网站突然被降权，流量掉了一半",
        "分享：小论坛从零到日活三千的经验",
        "讨论：备案期间网站要不要关闭访问",
        "新人报到，请教虚拟主机怎么选",
        "经验帖：采集内容做原创改写靠谱吗",
        "站长交流：广告位怎么定价比较合理",
        "求推荐好用的网站统计工具",
        "晒晒我的网站一年来的收入账单",
        "网站被恶意刷流量，大家都怎么防",
        "小站点要不要上全站加速",
    ],
}

# The forum's thread of the day before: its list shows it, the day's run leaves it out.
LUNTAN_OLD_TITLE = "昨天的帖子：服务器续费提醒"

# The listing rule the demo catalogue carries for the forum's page, as cd.cfg's table rule holds it:
# (name, address, item, title, link, date, date_format, encoding). No day in the address: the
# page lists recent threads and the run keeps those dated the day.
LUNTAN_RULE = ("luntan", "", "//div[@class='threads']/div[@class='thread']", "h3/a", "h3/a/@href",
               "span[@class='time']", "", "auto")

# The one entry of the feed that is not today's.
YESTERDAY_TITLE = "昨日回顾：站长工具更新汇总"

# The encoding each source's pages are written in.
ENCODING = {"admin5": "gbk", "chinaz": "utf-8", "jz123": "gbk", "rss": "utf-8", "luntan": "gbk"}

# The patterns the program cuts a listing page into items with; the pages below are
# written to them and the check reads the pages back with them.
ITEM_PATTERNS = {
    "admin5": r'<span class="date">(.*?)</li>',
    "chinaz": r"<span>\(<!--(.*?)</li>",
    "jz123": r'<li><a href="/(.*?)</li>',
}


def item_times(count, now):
    """Minutes after midnight for a listing's items, newest first, all before now."""
    newest = max(now.hour * 60 + now.minute - 3, 0)
    step = min(35, newest // count)
    # A little unevenness, as real listings have; never enough to reorder the items.
    return [newest - i * step - ((i * 7) % 5 if step >= 10 else 0) for i in range(count)]


def hhmm(minutes):
    return "%02d:%02d" % (minutes // 60, minutes % 60)


def with_references(text, every=3):
    """Writes every so many Chinese characters as numeric character references."""
    out = []
    for i, ch in enumerate(text):
        out.append("&#%d;" % ord(ch) if ord(ch) > 0x2E80 and i % every == 0 else ch)
    return "".join(out)


def article_path(kind, n):
    ext = "shtml" if kind == "admin5" else "html"
    return "/%s/article/%d.%s" % (kind, n, ext)


# While the site runs, its feed gains one item a minute whose title holds the word the
# demo's options watch, so a scheduled update and its notification can be seen.
LIVE_WORD = "核心更新"
LIVE_TITLE = "实时快讯（第%d条）：搜索引擎" + LIVE_WORD + "进行中"
LIVE_BASE = 1000


class Site:
    def __init__(self, base, day, now, live=False, live_every=60.0):
        self.base = base
        self.day = day
        self.now = now
        self.live = live
        self.live_every = live_every
        self.started = time.monotonic()
        self.started_at = datetime.datetime.now().astimezone()

    def live_count(self):
        return int((time.monotonic() - self.started) // self.live_every) if self.live else 0

    # Listing pages ------------------------------------------------------------

    def admin5(self, day):
        rows = []
        if day == self.day:
            titles = TITLES["admin5"]
            for n, (title, t) in enumerate(zip(titles, item_times(len(titles), self.now)), 1):
                # The program puts the admin5 site's own address before the link, so it is relative.
                rows.append('<li><span class="date">%s %s</span><a href="%s" target="_blank">%s</a></li>'
                            % (day.isoformat(), hhmm(t), article_path("admin5", n)[1:], title))
        return self.page("站长网资讯 " + day.isoformat(), "gbk", "<ul class=\"list\">\n%s\n</ul>" % "\n".join(rows))

    def chinaz(self, day):
        rows = []
        if day == self.day:
            titles = TITLES["chinaz"]
            for n, (title, t) in enumerate(zip(titles, item_times(len(titles), self.now)), 1):
                shown = with_references(title) if n % 2 else title
                rows.append('<li><span>(<!--%s-->%s %s)</span> <a href="%s%s" target=_blank>%s</a></li>'
                            % (hhmm(t), day.isoformat(), hhmm(t), self.base, article_path("chinaz", n), shown))
        return self.page("站长之家资讯 " + day.isoformat(), "utf-8", "<ul>\n%s\n</ul>" % "\n".join(rows))

    def jz123(self, day):
        rows = []
        if day == self.day:
            titles = TITLES["jz123"]
            for n, (title, t) in enumerate(zip(titles, item_times(len(titles), self.now)), 1):
                rows.append('<li><a href="%s">%s</a> %s %s</li>'
                            % (article_path("jz123", n), title, day.isoformat(), hhmm(t)))
        return self.page("建站资讯 " + day.isoformat(), "gbk", "<ul>\n%s\n</ul>" % "\n".join(rows))

    def feed(self):
        zone = datetime.datetime.now().astimezone().tzinfo
        items = []
        titles = TITLES["rss"]
        for n, (title, t) in enumerate(zip(titles, item_times(len(titles), self.now)), 1):
            when = datetime.datetime.combine(self.day, datetime.time(t // 60, t % 60), zone)
            items.append("<item><title>%s</title><link>%s%s</link><guid>%s%s</guid><pubDate>%s</pubDate>"
                         "<description>%s</description></item>"
                         % (html.escape(title), self.base, article_path("rss", n), self.base,
                            article_path("rss", n), email.utils.format_datetime(when), html.escape(title)))
        for k in range(self.live_count(), 0, -1):
            when = self.started_at + datetime.timedelta(seconds=k * self.live_every)
            items.insert(0, "<item><title>%s</title><link>%s/rss/article/%d.html</link><pubDate>%s</pubDate></item>"
                         % (html.escape(LIVE_TITLE % k), self.base, LIVE_BASE + k,
                            email.utils.format_datetime(when)))
        # One entry of yesterday: a feed lists several days, the program keeps the chosen one's.
        old = datetime.datetime.combine(self.day - datetime.timedelta(days=1), datetime.time(16, 0), zone)
        items.append("<item><title>%s</title><link>%s/rss/article/0.html</link><pubDate>%s</pubDate></item>"
                     % (YESTERDAY_TITLE, self.base, email.utils.format_datetime(old)))
        return ('<?xml version="1.0" encoding="UTF-8"?>\n<rss version="2.0"><channel>'
                "<title>站长日报</title><link>%s/</link><description>演示用的站长资讯订阅</description>\n%s\n"
                "</channel></rss>\n" % (self.base, "\n".join(items))).encode("utf-8")

    def luntan(self):
        """The forum's recent threads, newest first: the last hours' as "N小时前" or
        "N分钟前", older ones as "5月1日 12:30", and one of the day before."""
        rows = []
        now = self.now.hour * 60 + self.now.minute
        titles = TITLES["luntan"]
        for n, (title, t) in enumerate(zip(titles, item_times(len(titles), self.now)), 1):
            ago = now - t
            if n % 3 == 1 and ago < 60:
                when = "%d分钟前" % ago
            elif n % 3 == 1 and ago // 60 <= t // 60:
                when = "%d小时前" % (ago // 60)
            else:
                when = "%d月%d日 %s" % (self.day.month, self.day.day, hhmm(t))
            rows.append('<div class="thread"><h3><a href="%s">%s</a></h3><p>回复 %d</p>'
                        '<span class="time">%s</span></div>' % (article_path("luntan", n), title, n * 3, when))
        old = self.day - datetime.timedelta(days=1)
        rows.append('<div class="thread"><h3><a href="%s">%s</a></h3><span class="time">%d月%d日 18:00</span></div>'
                    % (article_path("luntan", 0), LUNTAN_OLD_TITLE, old.month, old.day))
        return self.page("站长论坛 最新帖子", "gbk", '<div class="threads">\n%s\n</div>' % "\n".join(rows))

    # Other pages ---------------------------------------------------------------

    def article(self, kind, n):
        titles = TITLES[kind]
        if kind == "rss" and LIVE_BASE < n <= LIVE_BASE + self.live_count():
            title = LIVE_TITLE % (n - LIVE_BASE)
        elif not 0 <= n <= len(titles) or (n == 0 and kind not in ("rss", "luntan")):
            return None
        else:
            title = titles[n - 1] if n else (LUNTAN_OLD_TITLE if kind == "luntan" else YESTERDAY_TITLE)
        body = ("<h1>%s</h1><p class=\"meta\">%s · 演示站点</p>"
                "<p>这是演示站点上的一篇文章，供不连接真实资讯网站时体验阅读器。</p>"
                "<p>运营网站要关注内容、速度、安全与数据：每天看一眼访问统计，"
                "每周检查一次备份，每月回顾一次搜索排名。</p>"
                "<p><a href=\"/\">返回演示站点首页</a></p>" % (title, self.day.isoformat()))
        return self.page(title, ENCODING[kind], body)

    def index(self):
        d = self.day
        links = [("admin5/news/%s.shtml" % d.isoformat(), "admin5（GBK）"),
                 ("chinaz/news/?date=%s" % d.isoformat(), "chinaz（UTF-8）"),
                 ("jz123/news/?postdate=%d-%d-%d" % (d.year, d.month, d.day), "jz123（GBK）"),
                 ("rss/feed.xml", "RSS 2.0"),
                 ("luntan/", "站长论坛（GBK，用规则读取）")]
        body = ("<h1>Velmora 演示站点</h1><p>这是本机上的演示站点：下方列表里的今日资讯都来自这里，"
                "不需要连接真实的资讯网站。双击列表中的标题，文章会在新标签页中打开。</p>"
                "<p>今日（%s）的资讯列表：</p><ul>%s</ul>") % (d.isoformat(), "".join(
            '<li><a href="/%s">%s</a></li>' % (href, label) for href, label in links))
        return self.page("Velmora 演示站点", "utf-8", body)

    @staticmethod
    def page(title, encoding, body):
        charset = "gb2312" if encoding == "gbk" else "utf-8"
        text = ('<!DOCTYPE html>\n<html><head><meta http-equiv="Content-Type" content="text/html; charset=%s">'
                "<title>%s</title></head>\n<body>\n%s\n</body></html>\n" % (charset, title, body))
        return text.encode(encoding)

    # Routing ---------------------------------------------------------------------

    def answer(self, path):
        """(content type, bytes) for a request path, or None when there is no such page."""
        parts = urllib.parse.urlsplit(path)
        query = urllib.parse.parse_qs(parts.query)
        route = parts.path
        # The maker's home page too: the demo shows this page in the program's first tab.
        if route in ("/", "/index.html", "/soft/velmora/index.asp"):
            return "text/html; charset=utf-8", self.index()
        m = re.fullmatch(r"/admin5/news/(\d{4}-\d{2}-\d{2})\.shtml", route)
        if m:
            day = parse_day(m.group(1))
            return day and ("text/html; charset=gbk", self.admin5(day))
        if route == "/chinaz/news/" and "date" in query:
            day = parse_day(query["date"][0])
            return day and ("text/html; charset=utf-8", self.chinaz(day))
        if route == "/jz123/news/" and "postdate" in query:
            day = parse_day(query["postdate"][0])
            return day and ("text/html; charset=gbk", self.jz123(day))
        if route == "/rss/feed.xml":
            return "application/rss+xml; charset=utf-8", self.feed()
        if route == "/luntan/":
            # No charset in the header: the page's own meta tag says it.
            return "text/html", self.luntan()
        m = re.fullmatch(r"/(admin5|chinaz|jz123|rss|luntan)/article/(\d+)\.s?html", route)
        if m:
            body = self.article(m.group(1), int(m.group(2)))
            charset = "gbk" if ENCODING[m.group(1)] == "gbk" else "utf-8"
            return body and ("text/html; charset=" + charset, body)
        return None


def parse_day(text):
    m = re.fullmatch(r"(\d{4})-(\d{1,2})-(\d{1,2})", text)
    if not m:
        return None
    try:
        return datetime.date(int(m.group(1)), int(m.group(2)), int(m.group(3)))
    except ValueError:
        return None


def catalogue_rows(base):
    """The demo catalogue: (kind, listing address without the day, utf8 flag)."""
    return [("admin5", base + "/admin5/news/", "0"),
            ("chinaz", base + "/chinaz/news/", "1"),
            ("jz123", base + "/jz123/news/", "0"),
            ("rss", base + "/rss/feed.xml", "1"),
            ("luntan", base + "/luntan/", "0")]


def listing_address(kind, url, day):
    if kind == "admin5":
        return url + day.isoformat() + ".shtml"
    if kind == "chinaz":
        return url + "?date=" + day.isoformat()
    if kind == "jz123":
        return url + "?postdate=%d-%d-%d" % (day.year, day.month, day.day)
    return url


# Serving ---------------------------------------------------------------------------

def serve(port_file, day=None):
    server = ThreadingHTTPServer(("127.0.0.1", 0), None)
    now = datetime.datetime.now()
    if day is None:
        day = now.date()
    elif day != now.date():
        now = datetime.datetime.combine(day, datetime.time(23, 59))
    site = Site("http://127.0.0.1:%d" % server.server_address[1], day, now.time(), live=day == now.date())

    class Handler(BaseHTTPRequestHandler):
        def do_GET(self):
            # The browser reaches the article pages of admin5 and jz123 under those sites'
            # own host names (the program puts them before the links), so the host is ignored.
            found = site.answer(self.path)
            if not found:
                self.send_error(404)
                return
            kind, body = found
            self.send_response(200)
            self.send_header("Content-Type", kind)
            self.send_header("Content-Length", str(len(body)))
            self.send_header("Cache-Control", "no-store")
            self.end_headers()
            self.wfile.write(body)

        def log_message(self, *args):
            pass

    server.RequestHandlerClass = Handler
    server.daemon_threads = True

    def stop(*_):
        raise SystemExit(0)

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    # Written whole under another name first, so a reader never sees half a number.
    with open(port_file + ".part", "w") as f:
        f.write("%d\n" % server.server_address[1])
    os.replace(port_file + ".part", port_file)
    try:
        server.serve_forever()
    finally:
        server.server_close()


def write_catalogue(cd_file, base):
    db = sqlite3.connect(cd_file)
    with db:
        db.execute("delete from url")
        db.executemany("insert into url(pr_name, pr_url, utf8) values(?, ?, ?)", catalogue_rows(base))
        # A catalogue made by an older build has no rule table yet; the program makes the same one.
        db.execute("create table if not exists rule (name text primary key not null, address text not null "
                   "default '', item text not null, title text not null, link text not null, date text not null "
                   "default '', date_format text not null default '', encoding text not null default 'auto')")
        db.execute("insert or replace into rule(name, address, item, title, link, date, date_format, encoding) "
                   "values(?, ?, ?, ?, ?, ?, ?, ?)", LUNTAN_RULE)
    db.close()


# Checking --------------------------------------------------------------------------

def start_site(port_file, day, timeout=10.0):
    """Starts the site in its own process; (process, port)."""
    proc = subprocess.Popen([sys.executable, os.path.abspath(__file__), "serve", "--port-file", port_file,
                             "--day", day.isoformat()])
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if os.path.exists(port_file):
            with open(port_file) as f:
                return proc, int(f.read())
        if proc.poll() is not None:
            break
        time.sleep(0.05)
    proc.kill()
    raise RuntimeError("the site did not start")


def fetch(url):
    with urllib.request.urlopen(url, timeout=5) as response:
        return response.status, response.headers.get("Content-Type", ""), response.read()


def port_open(port):
    with socket.socket() as s:
        s.settimeout(1)
        return s.connect_ex(("127.0.0.1", port)) == 0


def check_listing(kind, url, day, problems):
    status, ctype, body = fetch(listing_address(kind, url, day))
    if status != 200:
        problems.append("%s: HTTP %d" % (kind, status))
        return
    encoding = ENCODING[kind]
    if kind != "luntan" and ("charset=" + ("gbk" if encoding == "gbk" else "utf-8")) not in ctype:
        problems.append("%s: content type %r" % (kind, ctype))
    try:
        text = body.decode(encoding)
    except UnicodeDecodeError as e:
        problems.append("%s: not %s: %s" % (kind, encoding, e))
        return
    if encoding == "gbk":
        try:
            body.decode("utf-8")
            problems.append("%s: the page reads as UTF-8, not code page 936" % kind)
        except UnicodeDecodeError:
            pass
    if kind == "rss":
        links = check_feed(body, day, problems)
    elif kind == "luntan":
        links = check_threads(text, day, problems)
    else:
        links = check_items(kind, text, day, problems)
        if kind == "chinaz" and "&#" not in text:
            problems.append("chinaz: no numeric character references")
    base = url.split("/", 3)
    for link in links:
        # admin5 and jz123 links are relative to those sites; here they are the demo's own pages.
        target = link if link.startswith("http") else "/".join(base[:3]) + "/" + link.lstrip("/")
        try:
            if fetch(target)[0] != 200:
                problems.append("%s: article %s missing" % (kind, target))
        except urllib.error.HTTPError as e:
            problems.append("%s: article %s: HTTP %d" % (kind, target, e.code))


def check_items(kind, text, day, problems):
    items = re.findall(ITEM_PATTERNS[kind], text, re.S)
    # The fields as the program cuts them out of one item.
    fields = {"admin5": (r'<span class="date">(.*?)</span>', r'<a href="(.*?)"', r'target="_blank">(.*?)</a>'),
              "chinaz": (r"-->(.*?)\)", r'<a href="(.*?)"', r"target=_blank>(.*?)</a>"),
              "jz123": (r"</a>(.*?)</li>", r'<a href="(.*?)"', r'">(.*?)</a>')}[kind]
    if not 10 <= len(items) <= 20:
        problems.append("%s: %d items" % (kind, len(items)))
    links = []
    for m in re.finditer(ITEM_PATTERNS[kind], text, re.S):
        item = m.group(0)
        date, link, title = (re.search(p, item, re.S) for p in fields)
        if not (date and link and title):
            problems.append("%s: an item lacks a field: %s" % (kind, item))
            continue
        if not re.fullmatch(r"\s*%s \d\d:\d\d\s*" % day.isoformat(), date.group(1)):
            problems.append("%s: date %r is not today's" % (kind, date.group(1)))
        if not re.search(r"[\u4e00-\u9fff]|&#\d+;", html.unescape(title.group(1))):
            problems.append("%s: title %r is not Chinese" % (kind, title.group(1)))
        links.append(link.group(1))
    return links


def check_threads(text, day, problems):
    """The forum's threads as its listing rule reads them: a title link and a time each."""
    if 'charset=gb2312' not in text:
        problems.append("luntan: the page does not name its charset")
    threads = re.findall(r'<div class="thread"><h3><a href="(.*?)">(.*?)</a></h3>.*?<span class="time">(.*?)</span>',
                         text, re.S)
    today = "%d月%d日" % (day.month, day.day)
    shown = [t for t in threads if t[2].startswith(today) or re.fullmatch(r"\d+(分钟|小时)前", t[2])]
    if len(shown) != len(TITLES["luntan"]) or len(threads) != len(shown) + 1:
        problems.append("luntan: %d threads, %d of today" % (len(threads), len(shown)))
    return [link for link, _, _ in threads]


def check_feed(body, day, problems):
    channel = ET.fromstring(body).find("channel")
    links = []
    for item in channel.findall("item"):
        when = email.utils.parsedate_to_datetime(item.findtext("pubDate")).astimezone()
        if when.date() == day:
            links.append(item.findtext("link"))
    if not 10 <= len(links) <= 20:
        problems.append("rss: %d entries of today" % len(links))
    return links


def check():
    day = datetime.date.today()
    with tempfile.TemporaryDirectory() as tmp:
        proc, port = start_site(os.path.join(tmp, "port"), day)
        problems = []
        try:
            base = "http://127.0.0.1:%d" % port
            for kind, url, _ in catalogue_rows(base):
                try:
                    check_listing(kind, url, day, problems)
                except (OSError, ET.ParseError, ValueError) as e:
                    problems.append("%s: %s" % (kind, e))
            try:
                fetch(base + "/nothing-here")
                problems.append("an unknown page is served")
            except urllib.error.HTTPError as e:
                if e.code != 404:
                    problems.append("an unknown page gives HTTP %d" % e.code)
        finally:
            proc.terminate()
            try:
                proc.wait(timeout=5)
            except subprocess.TimeoutExpired:
                problems.append("the site did not stop when asked")
                proc.kill()
                proc.wait()
        if port_open(port):
            problems.append("port %d still open after the site stopped" % port)
    for p in problems:
        print("demo site: " + p, file=sys.stderr)
    if not problems:
        print("demo site: every listing of %s and the feed served and read back; stopped, port %d closed"
              % (day.isoformat(), port))
    return 1 if problems else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = parser.add_subparsers(dest="command", required=True)
    p = sub.add_parser("serve")
    p.add_argument("--port-file", required=True)
    # The day the site calls today; a check names its own, so midnight cannot fall between them.
    p.add_argument("--day", type=lambda t: parse_day(t) or parser.error("bad day: " + t))
    p = sub.add_parser("catalogue")
    p.add_argument("cd_file")
    p.add_argument("base")
    sub.add_parser("check")
    sub.add_parser("titles")
    args = parser.parse_args()
    if args.command == "serve":
        serve(args.port_file, args.day)
    elif args.command == "catalogue":
        write_catalogue(args.cd_file, args.base)
    elif args.command == "titles":
        out = "".join("%s\t%s\n" % (kind, title) for kind, titles in TITLES.items() for title in titles)
        sys.stdout.buffer.write(out.encode("utf-8"))
    else:
        sys.exit(check())


if __name__ == "__main__":
    main()
