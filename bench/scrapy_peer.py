#!/usr/bin/python3
"""The peer harvester for bench_engine: a Scrapy spider doing what one plan of the
engine does on the synthetic garden site, one request at a time.

For every entry of the list page it fetches the article page, takes the title from
<h1> and the body from <div id="content">, downloads the body's picture, asks the
target's duplicate check and posts the article (title and body, the picture address
rewritten to the upload folder) as a form.

    scrapy_peer.py SOURCE_URL TARGET_URL
"""

import sys
from urllib.parse import quote

import scrapy
from scrapy.crawler import CrawlerProcess


class GardenSpider(scrapy.Spider):
    name = "garden"

    def __init__(self, source, target, **kwargs):
        super().__init__(**kwargs)
        self.source = source.rstrip("/")
        self.target = target.rstrip("/")
        self.posted = 0

    def start_requests(self):
        yield scrapy.Request(self.source + "/list.htm", callback=self.parse_list)

    def parse_list(self, response):
        text = response.text
        area = text[text.find("<!--list-->"):text.find("<!--/list-->")]
        links = scrapy.Selector(text=area).css("li a")
        # Oldest first, as the engine stores a list.
        for a in reversed(links):
            title = a.css("::text").get("").strip()
            if len(title) < 2:
                continue
            yield response.follow(a.attrib["href"], callback=self.parse_article, cb_kwargs={"title": title})

    def parse_article(self, response, title):
        heading = response.css("h1::text").get("").strip() or title
        content = response.css("div#content").get("")
        content = content[content.find(">") + 1:content.rfind("</div>")].strip()
        pictures = [response.urljoin(src) for src in response.css("div#content img::attr(src)").getall()]
        article = {"title": heading, "content": content, "pictures": pictures, "page": response.url}
        yield from self.next_picture(article, 0)

    def next_picture(self, article, index):
        if index < len(article["pictures"]):
            yield scrapy.Request(article["pictures"][index], callback=self.save_picture,
                                 cb_kwargs={"article": article, "index": index}, dont_filter=True)
            return
        yield scrapy.Request(self.target + "/chk?title=" + quote(article["title"]), method="POST", callback=self.checked,
                             cb_kwargs={"article": article}, dont_filter=True)

    def save_picture(self, response, article, index):
        name = "p%d.bmp" % hash(response.url)
        article.setdefault("files", []).append(len(response.body))
        original = response.url.replace(self.source, "")
        article["content"] = article["content"].replace(original, "http://img.target/up/" + name)
        yield from self.next_picture(article, index + 1)

    def checked(self, response, article):
        if response.text.strip() != "0":
            return
        yield scrapy.FormRequest(self.target + "/post", formdata={"title": article["title"],
                                                                  "content": article["content"]},
                                 callback=self.posted_ok, dont_filter=True)

    def posted_ok(self, response):
        if "[ok]" in response.text:
            self.posted += 1


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    process = CrawlerProcess(settings={
        "CONCURRENT_REQUESTS": 1,
        "CONCURRENT_REQUESTS_PER_DOMAIN": 1,
        "DOWNLOAD_DELAY": 0,
        "ROBOTSTXT_OBEY": False,
        "COOKIES_ENABLED": False,
        "TELNETCONSOLE_ENABLED": False,
        "AUTOTHROTTLE_ENABLED": False,
        "RETRY_ENABLED": False,
        "DOWNLOAD_TIMEOUT": 30,
        "LOG_LEVEL": "WARNING",
    })
    crawler = process.create_crawler(GardenSpider)
    process.crawl(crawler, source=sys.argv[1], target=sys.argv[2])
    process.start()
    print("scrapy_peer: %d articles posted" % crawler.spider.posted)
    return 0


if __name__ == "__main__":
    sys.exit(main())
