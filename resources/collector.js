// Describes the page it runs in for the reading service: where it is, what it is called, who wrote
// it and when, its language, and its readable text as ordered blocks (pictures included, with
// their sizes). It runs in a world of its own beside the page's scripts, sharing only the
// document, and uses nothing but the standard DOM. Everything it returns follows from the
// document alone (no clock, no randomness), so an unchanged page gives the same text twice.
//
// The text is the body of a function: top-level names stay local, and only `readingClip` is
// published on `globalThis`.
'use strict';

// Elements that never hold readable text of the article.
const SKIPPED = new Set([
  'SCRIPT', 'STYLE', 'NOSCRIPT', 'TEMPLATE', 'NAV', 'ASIDE', 'FORM', 'BUTTON', 'INPUT', 'SELECT',
  'TEXTAREA', 'IFRAME', 'SVG', 'CANVAS', 'VIDEO', 'AUDIO', 'OBJECT', 'EMBED', 'DIALOG', 'MENU',
  'HEAD', 'LINK', 'META',
]);

// Elements that start a block of their own; everything else is inline text.
const BLOCKS = new Set([
  'ADDRESS', 'ARTICLE', 'BLOCKQUOTE', 'DD', 'DETAILS', 'DIV', 'DL', 'DT', 'FIELDSET', 'FIGCAPTION',
  'FIGURE', 'FOOTER', 'H1', 'H2', 'H3', 'H4', 'H5', 'H6', 'HEADER', 'HR', 'IMG', 'LI', 'MAIN', 'OL',
  'P', 'PICTURE', 'PRE', 'SECTION', 'SUMMARY', 'TABLE', 'TBODY', 'TD', 'TFOOT', 'TH', 'THEAD', 'TR',
  'UL',
]);

// Block kinds as the reader knows them.
const HEADINGS = { H1: 'h1', H2: 'h2', H3: 'h3', H4: 'h4', H5: 'h5', H6: 'h6' };

// Room for the text of the blocks, in UTF-8 bytes; the application refuses results above 700000
// bytes, so a very long page is cut short rather than lost.
const TEXT_BUDGET = 600000;

// Pictures smaller than this on either side are icons, not part of the article.
const SMALLEST_PICTURE = 48;

function utf8Length(text) {
  let length = 0;
  for (let i = 0; i < text.length; ++i) {
    const unit = text.charCodeAt(i);
    length += unit < 0x80 ? 1 : unit < 0x800 || (unit >= 0xd800 && unit < 0xe000) ? 2 : 3;
  }
  return length;
}

// Runs of white space become one space; lines are trimmed and empty lines dropped.
function tidy(text) {
  return String(text || '')
    .split('\n')
    .map((line) => line.replace(/\s+/g, ' ').trim())
    .filter((line) => line.length > 0)
    .join('\n');
}

function isHidden(element) {
  if (element.hidden || element.getAttribute('aria-hidden') === 'true')
    return true;
  const style = getComputedStyle(element);
  return style.display === 'none' || style.visibility === 'hidden';
}

function httpAddress(text, base) {
  if (!text)
    return null;
  try {
    const url = new URL(text, base);
    return url.protocol === 'https:' || url.protocol === 'http:' ? url.href : null;
  } catch (error) {
    return null;
  }
}

function metaContent(selector) {
  const element = document.querySelector(selector);
  const content = element ? tidy(element.getAttribute('content')) : '';
  return content.length > 0 ? content : null;
}

function firstText(selectors, within) {
  for (const selector of selectors) {
    const element = within.querySelector(selector);
    if (!element)
      continue;
    const text = tidy(element.getAttribute('content') || element.getAttribute('datetime') || element.innerText);
    if (text.length > 0 && text.length <= 300)
      return text;
  }
  return null;
}

// The element that holds the article: the marked article body, else the longest article, else
// the main region, else the whole body.
function mainElement() {
  const body = document.querySelector('[itemprop="articleBody"]');
  if (body && !isHidden(body))
    return body;
  let best = null;
  let bestLength = 0;
  for (const article of document.querySelectorAll('article')) {
    if (isHidden(article))
      continue;
    const length = (article.innerText || '').length;
    if (length > bestLength) {
      best = article;
      bestLength = length;
    }
  }
  return best || document.querySelector('main, [role="main"]') || document.body;
}

function pictureBlock(image) {
  let source = image.currentSrc || image.getAttribute('src') || '';
  if (!source || source.startsWith('data:'))
    source = image.getAttribute('data-src') || image.getAttribute('data-original') || '';
  const address = httpAddress(source, document.baseURI);
  if (!address)
    return null;
  const width = image.naturalWidth || Number(image.getAttribute('width')) || 0;
  const height = image.naturalHeight || Number(image.getAttribute('height')) || 0;
  if ((width > 0 && width < SMALLEST_PICTURE) || (height > 0 && height < SMALLEST_PICTURE))
    return null;
  return { kind: 'image', text: tidy(image.getAttribute('alt')), sourceURL: address, width, height };
}

function collectBlocks(root) {
  const blocks = [];
  const seenPictures = new Set();
  let budget = TEXT_BUDGET;
  let inline = [];

  function add(kind, text) {
    const tidied = kind === 'code' ? String(text || '').replace(/^\n+|\s+$/g, '') : tidy(text);
    if (tidied.length === 0 || budget <= 0)
      return;
    budget -= utf8Length(tidied);
    blocks.push({ kind, text: tidied });
  }

  function flush() {
    add('paragraph', inline.join(''));
    inline = [];
  }

  function addPicture(image) {
    const block = pictureBlock(image);
    if (block && !seenPictures.has(block.sourceURL) && budget > 0) {
      seenPictures.add(block.sourceURL);
      blocks.push(block);
    }
  }

  function walk(node) {
    for (const child of node.childNodes) {
      if (child.nodeType === Node.TEXT_NODE) {
        inline.push(child.data);
        continue;
      }
      if (child.nodeType !== Node.ELEMENT_NODE)
        continue;
      const tag = child.tagName.toUpperCase();
      if (SKIPPED.has(tag) || isHidden(child))
        continue;
      if (tag === 'BR') {
        inline.push('\n');
        continue;
      }
      if (!BLOCKS.has(tag)) {
        // Inline text, unless it wraps a picture (a linked image): then its parts count apart.
        if (child.querySelector('img')) {
          walk(child);
        } else {
          inline.push(child.innerText);
        }
        continue;
      }
      flush();
      // Page chrome outside the article: its banner and its footer.
      if ((tag === 'HEADER' || tag === 'FOOTER') && !child.closest('article, main, [role="main"]'))
        continue;
      if (tag in HEADINGS) {
        add(HEADINGS[tag], child.innerText);
      } else if (tag === 'P') {
        // A paragraph may hold a picture between its lines.
        if (child.querySelector('img')) {
          walk(child);
          flush();
        } else {
          add('paragraph', child.innerText);
        }
      } else if (tag === 'BLOCKQUOTE') {
        add('quote', child.innerText);
      } else if (tag === 'PRE') {
        add('code', child.innerText);
      } else if (tag === 'UL' || tag === 'OL') {
        const items = [];
        for (const item of child.children) {
          if (item.tagName.toUpperCase() === 'LI' && !isHidden(item)) {
            const text = tidy(item.innerText).replace(/\n/g, ' ');
            if (text.length > 0)
              items.push(text);
          }
        }
        add(tag === 'OL' ? 'ordered-list' : 'unordered-list', items.join('\n'));
      } else if (tag === 'IMG') {
        addPicture(child);
      } else if (tag === 'TR') {
        const cells = [];
        for (const cell of child.children)
          cells.push(tidy(cell.innerText).replace(/\n/g, ' '));
        add('paragraph', cells.filter((cell) => cell.length > 0).join('\t'));
      } else if (tag !== 'HR') {
        walk(child);
        flush();
      }
    }
  }

  walk(root);
  flush();
  return blocks;
}

function readingClip(target) {
  // Not settled yet: the document is still being parsed or has no body.
  if (document.readyState === 'loading' || !document.body)
    return null;
  const root = mainElement();
  if (!root)
    return null;
  // A picture still loading has no size yet, so an icon could pass for a picture: wait for it
  // (a failed load counts as complete; lazy pictures may never load and are judged by attributes).
  if (Array.from(root.querySelectorAll('img')).some((image) => !image.complete && image.loading !== 'lazy'))
    return null;
  const blocks = collectBlocks(root);
  // A page whose text has not arrived yet (one that builds itself with scripts) is not ready.
  if (!blocks.some((block) => block.kind !== 'image'))
    return null;

  const canonical = document.querySelector('link[rel="canonical"]');
  const heading = root.querySelector('h1') || document.querySelector('h1');
  return {
    target: String(target),
    url: document.URL,
    canonicalURL:
      (canonical && httpAddress(canonical.getAttribute('href'), document.baseURI)) ||
      httpAddress(metaContent('meta[property="og:url"]'), document.baseURI),
    title: metaContent('meta[property="og:title"]') || tidy(document.title) || (heading ? tidy(heading.innerText) : '') || null,
    byline:
      metaContent('meta[name="author"]') ||
      firstText(['[itemprop="author"] [itemprop="name"]', '[itemprop="author"]', '[rel="author"]', '.byline', '.author'], root) ||
      firstText(['[itemprop="author"] [itemprop="name"]', '[itemprop="author"]', '[rel="author"]'], document),
    publishedAt:
      metaContent('meta[property="article:published_time"]') ||
      metaContent('meta[itemprop="datePublished"]') ||
      firstText(['[itemprop="datePublished"]', 'time[datetime]'], root) ||
      firstText(['[itemprop="datePublished"]', 'time[datetime]'], document),
    language: tidy(document.documentElement.getAttribute('lang')) || metaContent('meta[http-equiv="content-language"]') || null,
    blocks,
  };
}

globalThis.readingClip = readingClip;
