-- The news database: news items, favourite folders and filed items in one table.
CREATE TABLE news (
    autoid     INTEGER PRIMARY KEY AUTOINCREMENT,
    title      TEXT,
    link       TEXT,
    pubdate    TEXT,              -- 'YYYY-MM-DD', with ' HH:MM:SS' when a time was given
    source     TEXT,
    readed     INTEGER NOT NULL DEFAULT 0,
    flag       INTEGER NOT NULL DEFAULT 0,
    imageindex INTEGER DEFAULT -1,
    pr_parent  INTEGER DEFAULT -1,
    del        INTEGER NOT NULL DEFAULT 0
);

-- The day statements compare this very expression, so they are answered from the index.
CREATE INDEX news_day ON news(tostring(pubdate, 'yyyy-m-d'));
CREATE INDEX news_link ON news(link);
-- The search lists the newest by date first; a text many rows hold is read in this order.
CREATE INDEX news_date ON news(pubdate);
-- The favourites tree reads folders and filed items only: a handful among many.
CREATE INDEX news_favourites ON news(imageindex) WHERE imageindex <> -1;

-- A date inserted as printed on a page is stored in one form; a text that is no
-- date fails the insert (todate raises the error), so no row with an unreadable
-- date is ever stored. A date already in the stored form needs no second write.
CREATE TRIGGER news_pubdate AFTER INSERT ON news
WHEN new.pubdate IS NOT NULL AND new.pubdate IS NOT todate(new.pubdate)
BEGIN
    UPDATE news SET pubdate = todate(new.pubdate) WHERE autoid = new.autoid;
END;
