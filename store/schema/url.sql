-- The source catalogue: one row per news source.
CREATE TABLE url (
    pr_name TEXT,   -- source key: admin5, chinaz or jz123
    pr_url  TEXT,   -- address of the daily listing, without the day part
    utf8    TEXT    -- exactly '1' when the listing pages are UTF-8
);
