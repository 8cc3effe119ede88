// The reader page from the keyboard.
//
// Tab and Shift+Tab go from what is on screen: with no focused element in view they take the first
// (last) focusable element that is not wholly above (below) the view, and every move scrolls the
// page only as far as the element needs. The engine's own Tab starts at the top (bottom) of the
// document, or at a focused element far off screen, and centres what it reaches: the reader would
// be carried away from where they read. At either end the keyboard leaves the page as usual.
//
// Page Up and Page Down turn pages by the reader's own step.
//
// Shift with the arrow keys, Home or End selects text (with Ctrl, by words). A selection starts at
// the focused element when it lies in the article text (a link, say) or below a block (that block's
// text), else at the caret or selection in view, else at the first character in view. The engine
// offers no caret browsing to an embedding program, and it moves a selection by keys only inside
// editable text. The page script reports the resulting selection like one made with the mouse.
(function () {
  'use strict';

  const body = document.body;
  if (!body) return;

  const moves = {
    ArrowRight: ['forward', 'character'],
    ArrowLeft: ['backward', 'character'],
    ArrowDown: ['forward', 'line'],
    ArrowUp: ['backward', 'line'],
    Home: ['backward', 'lineboundary'],
    End: ['forward', 'lineboundary'],
  };
  // Room kept between what is revealed and the edges of the view.
  const margin = 24;

  function elementOf(node) {
    return node && (node.nodeType === Node.ELEMENT_NODE ? node : node.parentElement);
  }

  function inText(node) {
    const element = elementOf(node);
    return !!(element && element.closest('[data-text]'));
  }

  function inView(rect) {
    return !!rect && rect.bottom > 0 && rect.top < window.innerHeight && (rect.height > 0 || rect.width > 0);
  }

  // Scrolls as little as needed to show `rect`; one taller than the view shows its top.
  function revealRect(rect) {
    if (!rect) return;
    if (rect.bottom > window.innerHeight - margin) {
      window.scrollBy(0, Math.min(rect.top - margin, rect.bottom - window.innerHeight + margin));
    } else if (rect.top < margin) {
      window.scrollBy(0, rect.top - margin);
    }
  }

  // --- focus -------------------------------------------------------------------------------------
  const focusables = 'a[href], button, summary, input, select, textarea, [tabindex]';

  // What Tab visits, in document order: the page sets no positive tabindex.
  function tabbables() {
    return Array.prototype.filter.call(document.querySelectorAll(focusables), function (element) {
      return element.tabIndex >= 0 && !element.disabled && element.getClientRects().length > 0;
    });
  }

  // The element Tab (direction 1) or Shift+Tab (-1) reaches from the view.
  function fromView(all, direction) {
    if (direction > 0) {
      for (let i = 0; i < all.length; i += 1) {
        if (all[i].getBoundingClientRect().bottom > 0) return all[i];
      }
    } else {
      for (let i = all.length - 1; i >= 0; i -= 1) {
        if (all[i].getBoundingClientRect().top < window.innerHeight) return all[i];
      }
    }
    return null;
  }

  function moveFocus(element) {
    element.focus({ preventScroll: true });
    revealRect(element.getBoundingClientRect());
  }

  document.addEventListener('keydown', function (event) {
    if (event.key !== 'Tab' || event.ctrlKey || event.altKey || event.metaKey || event.defaultPrevented) return;
    const direction = event.shiftKey ? -1 : 1;
    const all = tabbables();
    const active = document.activeElement;
    const at = all.indexOf(active);
    const next = at >= 0 && inView(active.getBoundingClientRect()) ? all[at + direction] : fromView(all, direction);
    if (next) {
      event.preventDefault();
      moveFocus(next);
      return;
    }
    // Nothing further this way: the engine hands the keyboard on from the element at this end,
    // which it then need not scroll to.
    const end = direction > 0 ? all[all.length - 1] : all[0];
    if (end && end !== active) end.focus({ preventScroll: true });
  }, true);

  // --- page keys -----------------------------------------------------------------------------------
  // Page Up and Page Down, bare, turn the page as the window's commands do: by the reader's step and
  // on to the next part. Typed into the page they are turned here, in the order typed; a turn asked
  // of the page from outside reaches it by another way than its keys and could overtake those typed
  // before it (the Tab that moved the focus, say).
  document.addEventListener('keydown', function (event) {
    if (event.key !== 'PageDown' && event.key !== 'PageUp') return;
    if (event.shiftKey || event.ctrlKey || event.altKey || event.metaKey || event.defaultPrevented) return;
    if (typeof window.readerPage !== 'function') return;
    event.preventDefault();
    window.readerPage(event.key === 'PageDown' ? 1 : -1);
  }, true);

  // The keyboard came into the page from outside it: forwards (1) or backwards (-1).
  window.readerFocus = function (direction) {
    const next = fromView(tabbables(), direction < 0 ? -1 : 1);
    if (next) moveFocus(next);
    else if (document.activeElement && document.activeElement !== body) document.activeElement.blur();
  };

  // --- selecting ---------------------------------------------------------------------------------
  // The focus moved since the selection was last made or grown: a new one starts at the focus.
  let focusMoved = false;
  document.addEventListener('focusin', function () { focusMoved = true; }, true);
  document.addEventListener('mousedown', function () { focusMoved = false; }, true);

  // The first character of article text in view.
  function firstInView() {
    const texts = document.querySelectorAll('[data-text]');
    for (let i = 0; i < texts.length; i += 1) {
      const rect = texts[i].getBoundingClientRect();
      if (rect.height === 0 || rect.bottom <= 0) continue;
      if (rect.top >= 0) return { node: texts[i], offset: 0 };
      // A block cut by the top edge: the character on its first line in view.
      const range = document.caretRangeFromPoint(rect.left + 1, 2);
      if (range && texts[i].contains(range.startContainer)) {
        return { node: range.startContainer, offset: range.startOffset };
      }
      return { node: texts[i], offset: 0 };
    }
    return null;
  }

  // Where the focused element in view starts a selection: its own first character when it lies in
  // the text, else the start of the text of the block it belongs to.
  function atFocus() {
    const active = document.activeElement;
    if (!active || active === body || !inView(active.getBoundingClientRect())) return null;
    const text = active.closest('[data-text]');
    if (text) return { node: active, offset: 0 };
    const section = active.closest('[data-block]');
    const own = section ? section.querySelector('[data-text]') : null;
    return own ? { node: own, offset: 0 } : null;
  }

  function pointInView(node, offset) {
    const range = document.createRange();
    range.setStart(node, offset);
    const rects = range.getClientRects();
    return inView(rects.length > 0 ? rects[0] : elementOf(node).getBoundingClientRect());
  }

  // Where a selection by keys starts, or null to grow the one there is.
  function startOf(selection) {
    const focus = atFocus();
    if (focus && focusMoved) return focus;
    const usable = selection.rangeCount > 0 && inText(selection.anchorNode) && inText(selection.focusNode);
    if (usable && (!selection.isCollapsed || pointInView(selection.focusNode, selection.focusOffset))) return null;
    return focus || firstInView();
  }

  // Keeps the moving end of the selection in view.
  function reveal(selection) {
    if (!selection.focusNode) return;
    const range = document.createRange();
    range.setStart(selection.focusNode, selection.focusOffset);
    const rects = range.getClientRects();
    revealRect(rects.length > 0 ? rects[0] : null);
  }

  document.addEventListener('keydown', function (event) {
    const move = moves[event.key];
    if (!move || !event.shiftKey || event.altKey || event.metaKey) return;
    const selection = document.getSelection();
    if (!selection) return;
    const start = startOf(selection);
    if (start) selection.collapse(start.node, start.offset);
    else if (selection.rangeCount === 0) return;
    focusMoved = false;
    const granularity = event.ctrlKey && move[1] === 'character' ? 'word' : move[1];
    selection.modify('extend', move[0], granularity);
    event.preventDefault();
    reveal(selection);
  }, true);
})();
