// Runs in the reader's own script world after the article parser: reads the page's
// article and answers with one JSON text (title, byline, text, html) or an error.
(function () {
  'use strict';
  var BLOCKS = 'p,div,section,article,li,h1,h2,h3,h4,h5,h6,pre,blockquote,tr,br,dt,dd,figcaption';

  function textOf(root) {
    var copy = root.cloneNode(true);
    copy.querySelectorAll(BLOCKS).forEach(function (el) {
      el.appendChild(copy.ownerDocument.createTextNode('\n'));
    });
    return copy.textContent.split('\n').map(function (line) {
      return line.replace(/[\s\u3000]+/g, ' ').trim();
    }).filter(function (line) { return line.length > 0; }).join('\n');
  }

  // Pictures, media and frames would be fetched whenever the copy is shown: a
  // picture becomes a link to it, the rest goes. Nothing in the copy runs.
  function clean(box, base) {
    box.querySelectorAll('img').forEach(function (img) {
      var src = img.getAttribute('src') || img.getAttribute('data-src') || '';
      var a = box.ownerDocument.createElement('a');
      try { a.setAttribute('href', new URL(src, base).href); } catch (e) { a.setAttribute('href', src); }
      a.textContent = '[图片' + (img.getAttribute('alt') ? '：' + img.getAttribute('alt') : '') + ']';
      img.replaceWith(a);
    });
    box.querySelectorAll('script,style,iframe,frame,object,embed,video,audio,source,picture,form,input,button')
      .forEach(function (el) { el.remove(); });
    box.querySelectorAll('*').forEach(function (el) {
      Array.prototype.slice.call(el.attributes).forEach(function (attr) {
        var name = attr.name.toLowerCase();
        var value = attr.value.trim().toLowerCase();
        if (name.indexOf('on') === 0 || name === 'srcset' || name === 'style' ||
            ((name === 'href' || name === 'src' || name === 'action') && value.indexOf('javascript:') === 0))
          el.removeAttribute(attr.name);
      });
    });
  }

  try {
    var base = document.baseURI;
    var parsed = null;
    // The parser's passes grow faster than the page: a page whose text alone is past
    // what a copy may hold is kept as its cleaned body (and cut to the limit).
    var huge = document.body && document.body.textContent.length > 200000;
    try {
      if (!huge)
        parsed = new Readability(document.cloneNode(true), { charThreshold: 100 }).parse();
    } catch (e) {
      parsed = null;
    }
    var holder = document.implementation.createHTMLDocument('');
    var box = holder.createElement('div');
    holder.body.appendChild(box);
    var title = document.title || '';
    var byline = '';
    if (parsed && parsed.content) {
      box.innerHTML = parsed.content;
      title = parsed.title || title;
      byline = parsed.byline || '';
    } else if (document.body) {
      // Not shaped like an article: the whole body, cleaned, is better than nothing.
      box.innerHTML = document.body.innerHTML;
    }
    clean(box, base);
    var text = textOf(box);
    if (!text)
      return JSON.stringify({ error: '网页中没有正文' });
    return JSON.stringify({ title: title, byline: byline, text: text, html: box.innerHTML });
  } catch (e) {
    return JSON.stringify({ error: String(e) });
  }
})();
