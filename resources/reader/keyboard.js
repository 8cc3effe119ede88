// Selecting text in the reader page from the keyboard. Shift with the arrow keys, Home or End
// extends the selection (with Ctrl, by words); without a selection in the text it starts at the
// first character in view, or where a click left the caret. The engine offers no caret browsing to
// an embedding program, and it moves a selection by keys only inside editable text. The page script
// reports the resulting selection like one made with the mouse.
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

  function inText(node) {
    const element = node && (node.nodeType === Node.ELEMENT_NODE ? node : node.parentElement);
    return !!(element && element.closest('[data-text]'));
  }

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

  // Keeps the moving end of the selection in view.
  function reveal(selection) {
    if (!selection.focusNode) return;
    const range = document.createRange();
    range.setStart(selection.focusNode, selection.focusOffset);
    const rects = range.getClientRects();
    const rect = rects.length > 0 ? rects[0] : null;
    if (!rect) return;
    const margin = 24;
    if (rect.bottom > window.innerHeight - margin) window.scrollBy(0, rect.bottom - window.innerHeight + margin);
    else if (rect.top < margin) window.scrollBy(0, rect.top - margin);
  }

  document.addEventListener('keydown', function (event) {
    const move = moves[event.key];
    if (!move || !event.shiftKey || event.altKey || event.metaKey) return;
    const selection = document.getSelection();
    if (!selection) return;
    if (selection.rangeCount === 0 || !inText(selection.anchorNode)) {
      const start = firstInView();
      if (!start) return;
      selection.collapse(start.node, start.offset);
    }
    const granularity = event.ctrlKey && move[1] === 'character' ? 'word' : move[1];
    selection.modify('extend', move[0], granularity);
    event.preventDefault();
    reveal(selection);
  }, true);
})();
