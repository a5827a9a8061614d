// Picking a listing rule's expressions by clicking. Runs in a world of its own, so
// the page's scripts (which do not run while picking anyway) cannot see or undo it.
// Every pick is reported as one console line "velmora-pick:" + JSON.
(function () {
    'use strict';
    if (window.velmoraPick)
        return;

    const state = {step: 'title', itemPath: '', items: []};

    function report(message) { console.log('velmora-pick:' + JSON.stringify(message)); }

    function quoted(value) { return value.indexOf("'") < 0 ? "'" + value + "'" : null; }

    function sameTag(el) {
        return el.parentElement ? Array.from(el.parentElement.children).filter(c => c.tagName === el.tagName) : [el];
    }

    // One step below a parent: the tag, with its position when the parent has
    // several of that tag (positions of the same tag are what XPath counts).
    function step(el) {
        const tag = el.tagName.toLowerCase();
        const peers = sameTag(el);
        return peers.length > 1 ? tag + '[' + (peers.indexOf(el) + 1) + ']' : tag;
    }

    // The path from an item down to an element inside it; "." for the item itself.
    // A tbody the browser may have made up is passed over with "//".
    function relPath(from, to) {
        const steps = [];
        let skipped = false;
        for (let el = to; el && el !== from; el = el.parentElement) {
            if (el.tagName === 'TBODY') {
                skipped = true;
                continue;
            }
            if (skipped)
                steps[0] = '/' + steps[0];
            steps.unshift(step(el));
            skipped = false;
        }
        if (skipped && steps.length)
            steps[0] = '/' + steps[0];
        return steps.length ? steps.join('/').replace(/^\//, './/') : '.';
    }

    // An expression from the root that finds an element: its id or class when it
    // has one, else its parent's expression and a step.
    function anchor(el) {
        const tag = el.tagName.toLowerCase();
        if (tag === 'body' || tag === 'html' || !el.parentElement)
            return '//' + tag;
        const id = el.getAttribute('id') && quoted(el.getAttribute('id'));
        if (id)
            return '//' + tag + '[@id=' + id + ']';
        const cls = el.getAttribute('class') && quoted(el.getAttribute('class'));
        if (cls)
            return '//' + tag + '[@class=' + cls + ']';
        if (el.parentElement.tagName === 'TBODY')
            return anchor(el.parentElement.parentElement) + '//' + step(el);
        return anchor(el.parentElement) + '/' + step(el);
    }

    function evaluate(path, context) {
        const found = [];
        try {
            const r = document.evaluate(path, context || document, null, XPathResult.ORDERED_NODE_SNAPSHOT_TYPE, null);
            for (let i = 0; i < r.snapshotLength; ++i)
                found.push(r.snapshotItem(i));
        } catch (e) {
        }
        return found;
    }

    function within(item, path) { return evaluate(path, item).length > 0; }

    // The siblings of a would-be item that repeat it: the same tag and class, each
    // holding something where the title is. A title that is an item by itself
    // counts only where its parent holds nothing but such titles.
    function peersAt(item, title) {
        if (!item.parentElement || item.tagName === 'BODY' || item.tagName === 'HTML')
            return [];
        const rel = relPath(item, title);
        const cls = item.getAttribute('class');
        const peers = sameTag(item).filter(p => p.getAttribute('class') === cls && within(p, rel));
        if (item === title) {
            const others = Array.from(item.parentElement.children).filter(c => c.tagName !== 'BR');
            if (peers.length < 3 || others.length !== peers.length)
                return [];
        }
        return peers;
    }

    // Positions below the nearest ancestor with an id or class pick one group of a
    // grouped list (the news under each of several categories): without them the
    // path reads every group, taken when each item it adds holds a title where the
    // clicked one does. Without a named ancestor the path is left alone: it would
    // reach lists anywhere on the page.
    function acrossGroups(container, itemStep, rel) {
        const named = container.lastIndexOf('[@');
        if (named < 0)
            return null;
        const head = container.slice(0, container.indexOf(']', named) + 1);
        const tail = container.slice(head.length);
        // One grouping level only: deeper layouts (a page's columns, nested tables)
        // would let the path reach sidebars and menus beside the news.
        if ((tail.match(/\[\d+\]/g) || []).length !== 1)
            return null;
        const loose = tail.replace(/\[\d+\]/, '');
        const path = head + loose + itemStep;
        const items = evaluate(path);
        if (items.length <= state.items.length || !items.every(i => within(i, rel)))
            return null;
        return {path: path, items: items};
    }

    // The item holding a title: the nearest ancestor that repeats, unless its parent
    // repeats more often (a category cell beside each title cell of a table row).
    function pickTitle(target) {
        const title = target.closest('a') || target;
        for (let item = title; item && item.parentElement; item = item.parentElement) {
            const count = peersAt(item, title).length;
            if (count < 2 || count < peersAt(item.parentElement, title).length)
                continue;
            const rel = relPath(item, title);
            const tag = item.tagName.toLowerCase();
            const cls = item.getAttribute('class') && quoted(item.getAttribute('class'));
            const parent = item.parentElement;
            const container =
                parent.tagName === 'TBODY' ? anchor(parent.parentElement) + '//' : anchor(parent) + '/';
            state.itemPath = container + tag + (cls ? '[@class=' + cls + ']' : '');
            state.items = evaluate(state.itemPath);
            const grouped = acrossGroups(container, tag + (cls ? '[@class=' + cls + ']' : ''), rel);
            if (grouped) {
                state.itemPath = grouped.path;
                state.items = grouped.items;
            }
            const matches = state.items.filter(i => within(i, rel)).length;
            report({step: 'title', item: state.itemPath, path: rel, matches: matches});
            if (title.tagName === 'A' && title.hasAttribute('href')) {
                const link = (rel === '.' ? '' : rel + '/') + '@href';
                report({step: 'link', item: state.itemPath, path: link, matches: matches});
                state.step = 'date';
            } else {
                state.step = 'link';
            }
            return;
        }
        report({error: '没有找到与它并列的同类条目，请点击一条新闻的标题'});
    }

    function pickInItem(target) {
        const item = state.items.find(i => i === target || i.contains(target));
        if (!item) {
            report({error: state.items.length ? '请点击已选条目之内的内容' : '请先点击一条新闻的标题'});
            return;
        }
        let el = target;
        let path;
        if (state.step === 'link') {
            el = target.closest('a[href]') || target.querySelector('a[href]');
            if (!el || !item.contains(el)) {
                report({error: '这里没有链接，请点击新闻的链接'});
                return;
            }
            const rel = relPath(item, el);
            path = (rel === '.' ? '' : rel + '/') + '@href';
        } else {
            path = relPath(item, el);
        }
        const matches = state.items.filter(i => within(i, path)).length;
        report({step: state.step, item: state.itemPath, path: path, matches: matches});
        if (state.step === 'link')
            state.step = 'date';
    }

    const box = document.createElement('div');
    box.style.cssText = 'position:absolute;pointer-events:none;z-index:2147483647;border:2px solid #d00000;' +
                        'background:rgba(208,0,0,0.08);box-sizing:border-box;display:none;margin:0;padding:0';

    function outline(el) {
        if (!box.isConnected)
            document.documentElement.appendChild(box);
        const r = el.getBoundingClientRect();
        box.style.left = (r.left + window.scrollX) + 'px';
        box.style.top = (r.top + window.scrollY) + 'px';
        box.style.width = r.width + 'px';
        box.style.height = r.height + 'px';
        box.style.display = 'block';
    }

    function swallow(e) {
        e.preventDefault();
        e.stopImmediatePropagation();
    }

    document.addEventListener('mouseover', e => {
        if (e.target instanceof Element)
            outline(e.target);
    }, true);
    for (const type of ['mousedown', 'mouseup', 'dblclick', 'auxclick', 'contextmenu', 'submit'])
        window.addEventListener(type, swallow, true);
    window.addEventListener('click', e => {
        swallow(e);
        if (!(e.target instanceof Element))
            return;
        if (state.step === 'title')
            pickTitle(e.target);
        else
            pickInItem(e.target);
    }, true);
    window.addEventListener('keydown', e => {
        if (e.key === 'Escape') {
            swallow(e);
            report({leave: true});
        }
    }, true);

    window.velmoraPick = {
        setStep(s) { state.step = s; },
    };
    report({ready: true});
})();
