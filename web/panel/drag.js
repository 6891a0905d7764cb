// Reordering and nesting: drag a row by its grip, or Alt+Up / Alt+Down. The
// drop zone rule and the `beforeId` rule live here; the back end checks again.
'use strict';
(() => {
  const ns = (window.ZelvoPanel = window.ZelvoPanel || {});

  // 'into', 'before', 'after' or null for the dragged task over `target` at
  // `fraction` (0 top .. 1 bottom) of the row's height.
  ns.dropZone = (drag, target, fraction) => {
    if (!drag || !target || target.id === drag.id) return null;
    const mayNest = !target.parentId && target.id !== drag.parentId && drag.subCount === 0;
    if (mayNest && fraction >= 0.3 && fraction <= 0.7) return 'into';
    if ((drag.parentId || null) !== (target.parentId || null)) return mayNest ? 'into' : null;
    return fraction >= 0.5 ? 'after' : 'before';
  };

  // The open sibling that the moved task goes in front of, or null for the end.
  ns.beforeIdFor = (idx, movedId, target, zone) => {
    if (zone === 'before') return target.id;
    const rest = idx.siblings(target).filter((t) => t.id !== movedId);
    const at = rest.findIndex((t) => t.id === target.id);
    return at >= 0 && at + 1 < rest.length ? rest[at + 1].id : null;
  };

  const drop = (app, target, zone) => {
    const drag = app.state.drag;
    if (!drag || !zone) return;
    if (zone === 'into') app.host.nestTask(drag.id, target.id).catch(() => {});
    else app.host.moveTask(drag.id, ns.beforeIdFor(app.idx, drag.id, target, zone)).catch(() => {});
  };

  const clearMarks = (row) => row.classList.remove('drop-before', 'drop-after', 'drop-into');

  // Wires a task row (once, when it is built); the task is looked up afresh on
  // every event, so a row reused across renders stays right.
  ns.wireRowDrag = (app, row, id, grip) => {
    const task = () => app.idx && app.idx.byId.get(id);
    if (grip) {
      grip.addEventListener('mousedown', () => { row.draggable = true; });
      grip.addEventListener('mouseup', () => { row.draggable = false; });
    }
    row.addEventListener('dragstart', (event) => {
      const t = task();
      if (!t || !row.draggable) {
        event.preventDefault();
        return;
      }
      app.state.drag = { id: t.id, parentId: t.parentId || null, subCount: app.idx.subsOf(t.id).length };
      event.dataTransfer.effectAllowed = 'move';
      event.dataTransfer.setData('text/plain', t.id);
      row.classList.add('dragging');
    });
    row.addEventListener('dragend', () => {
      row.draggable = false;
      row.classList.remove('dragging');
      app.state.drag = null;
      for (const marked of document.querySelectorAll('.drop-before, .drop-after, .drop-into, .chip.drop'))
        marked.classList.remove('drop-before', 'drop-after', 'drop-into', 'drop');
    });
    const zoneAt = (event) => {
      const t = task();
      const box = row.getBoundingClientRect();
      return t ? ns.dropZone(app.state.drag, t, (event.clientY - box.top) / Math.max(1, box.height)) : null;
    };
    row.addEventListener('dragover', (event) => {
      const zone = zoneAt(event);
      clearMarks(row);
      if (!zone) return;
      event.preventDefault();
      event.dataTransfer.dropEffect = 'move';
      row.classList.add(`drop-${zone}`);
    });
    row.addEventListener('dragleave', () => clearMarks(row));
    row.addEventListener('drop', (event) => {
      const zone = zoneAt(event);
      clearMarks(row);
      if (!zone) return;
      event.preventDefault();
      drop(app, task(), zone);
    });
    row.addEventListener('keydown', (event) => {
      if (!event.altKey || (event.key !== 'ArrowUp' && event.key !== 'ArrowDown')) return;
      if (event.target.closest('input, textarea, select')) return;
      const t = task();
      if (!ns.isOpen(t)) return;
      event.preventDefault();
      const all = app.idx.siblings(t);
      const at = all.findIndex((s) => s.id === t.id);
      if (event.key === 'ArrowUp') {
        if (at <= 0) return;
        app.state.focusGrip = t.id;
        app.host.moveTask(t.id, all[at - 1].id).catch(() => {});
      } else {
        if (at < 0 || at + 1 >= all.length) return;
        app.state.focusGrip = t.id;
        app.host.moveTask(t.id, at + 2 < all.length ? all[at + 2].id : null).catch(() => {});
      }
    });
  };

  // A list chip takes a sub-item, or a top-level task of another list.
  ns.wireChipDrop = (app, chip, group) => {
    const takes = () => {
      const drag = app.state.drag;
      const t = drag && app.idx.byId.get(drag.id);
      return !!t && (!!t.parentId || t.group !== group);
    };
    chip.addEventListener('dragover', (event) => {
      if (!takes()) return;
      event.preventDefault();
      chip.classList.add('drop');
    });
    chip.addEventListener('dragleave', () => chip.classList.remove('drop'));
    chip.addEventListener('drop', (event) => {
      chip.classList.remove('drop');
      if (!takes()) return;
      event.preventDefault();
      app.host.setTaskGroup(app.state.drag.id, group).catch(() => {});
    });
  };
})();
