// The panel's full-pane views (settings, trash, history, profile, notices),
// the parts of the page they own (notices bell, update bar, footer buttons)
// and the first-run welcome. At most one view is open; it covers the lists.
'use strict';
(() => {
  const ns = (window.ZelvoPanel = window.ZelvoPanel || {});
  const { h } = ns;

  const BUTTONS = { settings: 'gear', trash: 'trashBtn', history: 'historyBtn', profile: 'profileBtn', notices: 'noticesBtn' };
  const byId = (id) => document.getElementById(id);

  ns.createViews = (ctx) => {
    const settings = ns.createSettingsView(ctx);
    const trash = ns.createTrashView(ctx);
    const history = ns.createHistoryView(ctx);
    const notices = ns.createNoticesView(ctx);
    const profile = ns.createProfileView(ctx);
    const update = ns.createUpdateBar(ctx);
    const welcome = ns.createWelcome(ctx);
    const views = { settings, trash, history, notices, profile };
    let openName = null;

    const renderOpen = (data) => {
      if (openName === 'settings') settings.render();
      else if (openName === 'trash') trash.render();
      else if (openName === 'history') history.render();
      else if (openName === 'notices') notices.render(data);
      else if (openName === 'profile') profile.render();
    };

    const renderNoticesButton = (data) => {
      const button = byId('noticesBtn');
      if (!button) return;
      const list = Array.isArray(data?.notices) ? data.notices : [];
      const unread = Number(data?.noticesUnread) || 0;
      button.hidden = !list.length && openName !== 'notices';
      let badge = button.querySelector('.count');
      if (!badge) {
        badge = h('span', { class: 'count' });
        button.append(badge);
      }
      badge.textContent = ns.noticeCount(unread);
      badge.hidden = unread <= 0;
      button.title = `From Zelvo: ${ns.noticeCount(unread)} new`;
      button.setAttribute('aria-label', button.title);
    };

    const renderSourcesButton = (data) => {
      const button = byId('sourcesBtn');
      if (!button) return;
      const summary = ns.sourcesSummary(data);
      // A button does not wrap its own text in WebKitGTK; a span in it does.
      const text = document.createElement('span');
      text.className = 'foot-text';
      text.textContent = summary.text;
      button.replaceChildren(text);
      button.title = summary.text; // cut short at the panel's narrow widths
      button.classList.toggle('live', summary.live);
      const footer = button.closest('footer');
      if (footer) footer.classList.toggle('live', summary.live);
    };

    const markButtons = () => {
      for (const [name, id] of Object.entries(BUTTONS)) {
        const button = byId(id);
        if (!button) continue;
        button.setAttribute('aria-expanded', openName === name ? 'true' : 'false');
        button.classList.toggle('active', openName === name);
      }
    };

    const open = (name) => {
      const next = openName === name || !Object.hasOwn(views, name) ? null : name;
      openName = next;
      const pane = byId('viewPane');
      markButtons();
      if (!next) {
        delete document.documentElement.dataset.view;
        if (pane) pane.replaceChildren();
        renderNoticesButton(ctx.data());
        return;
      }
      document.documentElement.dataset.view = next;
      const data = ctx.data();
      if (pane) {
        pane.replaceChildren(views[next].el);
        pane.scrollTop = 0;
      }
      if (next === 'trash' || next === 'history') {
        views[next].render();
        views[next].list.reload();
      } else if (next === 'profile') {
        profile.render();
        profile.load();
      } else if (next === 'notices') {
        notices.opened(data);
        notices.render(data);
      } else {
        settings.render();
      }
      renderNoticesButton(data);
    };

    const wire = (id, action) => {
      const button = byId(id);
      if (button) button.addEventListener('click', action);
    };
    for (const [name, id] of Object.entries(BUTTONS)) wire(id, () => open(name));
    for (const [id, icon] of [['trashBtn', 'trash'], ['historyBtn', 'history']]) {
      const button = byId(id);
      if (button && !button.firstChild) button.append(ns.icon(icon, 16));
    }
    wire('sourcesBtn', () => {
      if (openName !== 'settings') open('settings');
      settings.showConnections();
    });
    markButtons();

    return {
      render(data) {
        if (openName === 'settings') settings.renderLists();
        renderNoticesButton(data);
        update.render(byId('updateBar'), data);
        if (openName === 'settings') settings.renderReminders();
        ns.renderProfileButton(byId('profileBtn'), data);
        if (openName === 'profile') profile.render();
        if (openName === 'settings') {
          settings.renderControls();
          settings.renderConnections();
        }
        if (openName === 'notices') notices.render(data);
        renderSourcesButton(data);
        welcome.render(byId('welcome'), data);
      },
      onData(data) {
        if (openName === 'trash') trash.list.reload();
        else if (openName === 'history') history.list.reload();
        else if (openName === 'profile') profile.load();
        else if (openName === 'notices') {
          notices.collect(data);
          renderOpen(data);
        }
      },
      open,
      openName: () => openName,
      escape() {
        if (welcome.showing()) {
          welcome.skip();
          return true;
        }
        if (openName) {
          open(openName);
          return true;
        }
        return false;
      },
    };
  };
})();
