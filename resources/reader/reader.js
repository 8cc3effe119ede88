// The reader page's script. It runs in an isolated world of its own, once per loaded page, after the
// document has been parsed: it reports and restores the reading position, turns pages, draws
// highlight marks and the evidence quote, reports selections and topic links, and follows
// appearance and size changes. Offsets count code points of each block's text element, which the
// page writes as the NFC block text and nothing else.
(function () {
  'use strict';

  const root = document.documentElement;
  const body = document.body;
  if (!body) return;

  // Messages go to the application's "reader" object over the web channel of this world. Until the
  // channel is connected they wait in order; without a channel there is nobody to tell.
  let bridge = null;
  let waiting = typeof qt === 'object' && qt && qt.webChannelTransport && typeof QWebChannel === 'function' ? [] : null;
  if (waiting) {
    new QWebChannel(qt.webChannelTransport, function (channel) {
      bridge = channel.objects.reader || null;
      const queued = waiting || [];
      waiting = null;
      if (bridge) queued.forEach(function (message) { bridge.postMessage(message); });
    });
  }
  // Every message names the page it comes from: a page still on screen while the next one loads
  // must not be read against the next one. A page written without a number sends none.
  const pageNumber = body.hasAttribute('data-page') ? Number(body.getAttribute('data-page')) : null;
  function send(message) {
    if (pageNumber !== null) message.page = pageNumber;
    if (bridge) bridge.postMessage(message);
    else if (waiting) waiting.push(message);
  }

  // --- blocks and their characters -------------------------------------------------------------
  const blocks = Array.prototype.slice.call(document.querySelectorAll('[data-block]'));
  const pointCache = new Map();

  function blockWithId(id) {
    for (let i = 0; i < blocks.length; i += 1) {
      if (blocks[i].getAttribute('data-block') === id) return blocks[i];
    }
    return null;
  }

  function textElement(block) {
    return block.querySelector('[data-text]');
  }

  // One entry per code point of the block's text element: the text node and the code point's
  // start and end in it (UTF-16 units). The index of an entry is the offset used in messages.
  function textNodePoints(block) {
    const cached = pointCache.get(block);
    if (cached) return cached;
    const element = textElement(block);
    if (!element) return [];
    const points = [];
    const walker = document.createTreeWalker(element, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      const data = node.data;
      for (let i = 0; i < data.length;) {
        const code = data.codePointAt(i);
        const width = code > 0xffff ? 2 : 1;
        points.push({ node: node, start: i, end: i + width });
        i += width;
      }
    }
    pointCache.set(block, points);
    return points;
  }

  function characterRect(point) {
    const range = document.createRange();
    range.setStart(point.node, point.start);
    range.setEnd(point.node, point.end);
    const rects = range.getClientRects();
    for (let i = 0; i < rects.length; i += 1) {
      if (rects[i].height > 0) return rects[i];
    }
    return null;
  }

  // --- positions -------------------------------------------------------------------------------
  function visibleY() {
    return Math.min(54, Math.max(16, window.innerHeight * 0.12));
  }

  function pageStep() {
    return Math.max(1, window.innerHeight - 86);
  }

  function current() {
    if (blocks.length === 0) return null;
    const line = visibleY();
    let lo = 0;
    let hi = blocks.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (blocks[mid].getBoundingClientRect().bottom > line) hi = mid;
      else lo = mid + 1;
    }
    const block = blocks[Math.min(lo, blocks.length - 1)];
    const id = block.getAttribute('data-block');
    const points = textNodePoints(block);
    if (block.getBoundingClientRect().top >= line || points.length === 0) return { block: id, offset: 0 };
    lo = 0;
    hi = points.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      const rect = characterRect(points[mid]);
      if (rect && rect.bottom > line) hi = mid;
      else lo = mid + 1;
    }
    return { block: id, offset: Math.min(lo, points.length - 1) };
  }

  function restore(position) {
    const block = blockWithId(position.block);
    if (!block) return;
    const points = textNodePoints(block);
    const index = Math.min(position.offset, points.length - 1);
    const rect = position.offset > 0 && index >= 0 ? characterRect(points[index]) : null;
    const top = rect ? rect.top : block.getBoundingClientRect().top;
    window.scrollBy(0, top - visibleY());
  }

  function samePosition(a, b) {
    return !!a && !!b && a.block === b.block && a.offset === b.offset;
  }

  // --- state -------------------------------------------------------------------------------------
  let previous = null;
  let anchor = null;
  let pendingFrame = 0;
  let layoutFrame = 0;
  let lastScrollY = window.scrollY;
  let lastWidth = root.clientWidth;
  let lastHeight = window.innerHeight;

  function relayout(position, change) {
    if (layoutFrame) cancelAnimationFrame(layoutFrame);
    if (change) change();
    if (position) restore(position);
    lastScrollY = window.scrollY;
    layoutFrame = requestAnimationFrame(function () { layoutFrame = 0; });
  }

  function report() {
    if (layoutFrame) return;
    if (Math.abs(window.scrollY - lastScrollY) < 0.5) return;
    lastScrollY = window.scrollY;
    const position = current();
    if (!position || samePosition(position, previous)) return;
    previous = position;
    anchor = position;
    send({ type: 'position', block: position.block, offset: position.offset });
  }

  function reportNow() {
    if (!pendingFrame) return;
    cancelAnimationFrame(pendingFrame);
    pendingFrame = 0;
    report();
  }

  // --- start -------------------------------------------------------------------------------------
  const finish = document.getElementById('finish');
  if (finish) finish.addEventListener('click', function () { send({ type: 'finish' }); });

  window.addEventListener('scroll', function () {
    if (pendingFrame) return;
    pendingFrame = requestAnimationFrame(function () {
      pendingFrame = 0;
      report();
    });
  }, { passive: true });

  // The button to the part that a page turn reaches from here: the next part from the end of this
  // one, the one before from its beginning. None inside the part, or in a text of one part.
  function partBeyond(direction) {
    const button = document.querySelector(direction > 0 ? 'button[data-turn="next"]' : 'button[data-turn="previous"]');
    if (!button) return null;
    const end = Math.max(0, root.scrollHeight - window.innerHeight);
    if (direction > 0 ? window.scrollY < end - 1 : window.scrollY > 0) return null;
    return button;
  }

  // Moving the keyboard focus is not reading on: a scroll that only brings the focused element into
  // view (the engine's, or the keyboard script's) keeps the reading place, and the next scroll
  // reports from wherever the page then is. The engine scrolls after the focus events, within the
  // same task, so the focus's scroll is whatever the page has scrolled by the next frame, or by the
  // next thing that may scroll on its own, whichever comes first: a key, a wheel or a press can
  // come before that frame, and its scroll is reading.
  let focusFrame = 0;

  function settleFocusScroll() {
    if (!focusFrame) return;
    cancelAnimationFrame(focusFrame);
    focusFrame = 0;
    lastScrollY = window.scrollY;
  }

  document.addEventListener('focusin', function () {
    reportNow();
    if (focusFrame) cancelAnimationFrame(focusFrame);
    focusFrame = requestAnimationFrame(function () {
      focusFrame = 0;
      lastScrollY = window.scrollY;
    });
  }, true);
  // On the window and capturing: before any listener of the document moves the focus again, and
  // before the engine's own scroll.
  ['keydown', 'wheel', 'pointerdown'].forEach(function (type) {
    window.addEventListener(type, settleFocusScroll, { capture: true, passive: true });
  });

  window.readerPage = function (direction) {
    settleFocusScroll();
    if (layoutFrame) {
      requestAnimationFrame(function () { window.readerPage(direction); });
      return;
    }
    const beyond = partBeyond(direction);
    if (beyond) {
      // Back from the beginning of a part opens the one before at its end.
      send({ type: 'part', index: Number(beyond.getAttribute('data-part')), end: direction < 0 });
      return;
    }
    window.scrollBy(0, direction * pageStep());
  };

  document.addEventListener('click', function (event) {
    const start = event.target instanceof Element ? event.target : event.target && event.target.parentElement;
    // A long text comes in parts; the application loads the one asked for.
    const part = start ? start.closest('button[data-part]') : null;
    if (part) {
      event.preventDefault();
      send({ type: 'part', index: Number(part.getAttribute('data-part')) });
      return;
    }
    // A text the page shows shortened: the application copies all of it.
    const copy = start ? start.closest('button[data-copy]') : null;
    if (copy) {
      event.preventDefault();
      send({ type: 'copy', field: copy.getAttribute('data-copy') || '' });
      return;
    }
    const link = start ? start.closest('a[data-topic]') : null;
    if (!link) return;
    event.preventDefault();
    reportNow();
    send({ type: 'topic', id: link.getAttribute('data-topic') || '' });
  });

  function readingBody() {
    return window.scrollY > 0 && blocks.length > 0 && blocks[0].getBoundingClientRect().top <= visibleY();
  }

  window.readerAppearance = function (size, appearance) {
    root.style.setProperty('color-scheme', String(appearance));
    // Chromium of this engine has no light-dark(); the sheet keys its dark colours on this.
    root.setAttribute('data-appearance', String(appearance));
    const sizeText = String(size) + 'px';
    if (root.style.getPropertyValue('--reading-size').trim() === sizeText) return;
    reportNow();
    const position = readingBody() ? (anchor || current()) : null;
    relayout(position, function () { root.style.setProperty('--reading-size', sizeText); });
  };

  // The page holds U+FFFD for each lone surrogate of the text (no UTF-8 form has one), while a
  // quote that the application hands over in JSON keeps it: counted and compared as that one
  // character, as the application's text helpers do.
  function asShown(text) {
    return text.replace(/[\ud800-\udbff](?![\udc00-\udfff])|(?<![\ud800-\udbff])[\udc00-\udfff]/g, '\ufffd');
  }

  // Wraps the characters of `quote` found at the position in <mark> elements, one per text node,
  // so a mark inside a link leaves the link working. A quote that no longer matches draws nothing.
  function highlight(position, given) {
    const block = blockWithId(position.block);
    if (!block || typeof given !== 'string') return;
    const quote = asShown(given);
    const offset = position.offset;
    if (!Number.isInteger(offset) || offset < 0) return;
    const count = Array.from(quote).length;
    if (count === 0) return;
    const points = textNodePoints(block).slice(offset, offset + count);
    let text = '';
    points.forEach(function (point) { text += point.node.data.slice(point.start, point.end); });
    if (points.length !== count || text !== quote) return;
    const spans = [];
    points.forEach(function (point) {
      const last = spans[spans.length - 1];
      if (last && last.node === point.node && last.end === point.start) last.end = point.end;
      else spans.push({ node: point.node, start: point.start, end: point.end });
    });
    for (let i = spans.length - 1; i >= 0; i -= 1) {
      const range = document.createRange();
      range.setStart(spans[i].node, spans[i].start);
      range.setEnd(spans[i].node, spans[i].end);
      range.surroundContents(document.createElement('mark'));
    }
    pointCache.delete(block);
  }

  function storedMarks() {
    const text = body.getAttribute('data-marks') || '';
    if (text === '') return [];
    try {
      const parsed = JSON.parse(text);
      return Array.isArray(parsed) ? parsed : [];
    } catch (error) {
      return [];
    }
  }

  storedMarks().forEach(function (mark) {
    if (!mark || typeof mark !== 'object' || typeof mark.block !== 'string') return;
    try {
      highlight({ block: mark.block, offset: Number(mark.offset) }, mark.quote);
    } catch (error) {
      // One unusable mark leaves the others and the rest of the page alone.
    }
  });

  document.addEventListener('selectionchange', function () {
    const selection = document.getSelection();
    if (!selection || selection.rangeCount === 0 || selection.isCollapsed) {
      send({ type: 'selection' });
      return;
    }
    const range = selection.getRangeAt(0);
    const container = range.startContainer;
    const element = container.nodeType === Node.ELEMENT_NODE ? container : container.parentElement;
    const target = element ? element.closest('[data-text]') : null;
    if (!target || !target.contains(range.endContainer)) {
      send({ type: 'selection' });
      return;
    }
    const quote = range.toString();
    if (quote.trim() === '' || quote.length > 2000) {
      send({ type: 'selection' });
      return;
    }
    const before = document.createRange();
    before.setStart(target, 0);
    before.setEnd(range.startContainer, range.startOffset);
    const section = target.closest('[data-block]');
    if (!section) {
      send({ type: 'selection' });
      return;
    }
    send({
      type: 'selection',
      block: section.getAttribute('data-block'),
      offset: Array.from(before.toString()).length,
      quote: quote,
    });
  });

  function numberOrZero(text) {
    const value = Number(text);
    return Number.isFinite(value) ? value : 0;
  }

  const quote = body.getAttribute('data-quote') || '';
  const quoteId = body.getAttribute('data-quote-id') || '';
  if (quote !== '' && quoteId !== '') {
    try {
      highlight({ block: quoteId, offset: numberOrZero(body.getAttribute('data-quote-offset')) }, quote.normalize('NFC'));
    } catch (error) {
      // An evidence quote that cannot be drawn leaves the page as it is.
    }
  }

  const startId = body.getAttribute('data-start-id') || '';
  if (startId !== '') {
    const start = { block: startId, offset: numberOrZero(body.getAttribute('data-start-offset')) };
    anchor = start;
    previous = start;
    relayout(start, null);
  }

  function viewportChanged() {
    if (root.clientWidth === lastWidth && window.innerHeight === lastHeight) return;
    lastWidth = root.clientWidth;
    lastHeight = window.innerHeight;
    relayout(window.scrollY > 0 ? anchor : null, null);
  }
  window.addEventListener('resize', viewportChanged);
  if (typeof ResizeObserver === 'function') new ResizeObserver(viewportChanged).observe(root);

  Array.prototype.forEach.call(document.images, function (image) {
    function failed() { image.classList.add('asset-unavailable'); }
    image.addEventListener('error', failed);
    // A picture can fail before this script runs; its error event is gone by then.
    if (image.complete && image.naturalWidth === 0 && image.getAttribute('src')) failed();
    if (!image.hasAttribute('width')) {
      image.addEventListener('load', function () {
        if (anchor && window.scrollY > 0) relayout(anchor, null);
      });
    }
  });
})();
