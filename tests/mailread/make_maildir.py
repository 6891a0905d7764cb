#!/usr/bin/env python3
"""Writes a Maildir++ store of mails made with Python's email package, for the
mail reader's tests and benchmark.

  make_maildir.py ROOT NOW_MS            the test store: one mail per case
  make_maildir.py ROOT NOW_MS --bulk N   N ordinary mails over the last year

A mail's modification time is when it arrived; times count back from NOW_MS.
"""

import os
import sys
from email import message_from_string
from email.message import EmailMessage
from email.mime.base import MIMEBase
from email.mime.message import MIMEMessage
from email.mime.multipart import MIMEMultipart
from email.mime.text import MIMEText
from email.policy import SMTP

HOUR = 3600 * 1000
DAY = 24 * HOUR
DOMAIN = "fixture.example"
ME = "Robin Me <robin@acme.example>"
DANA = "Dana Colleague <dana@acme.example>"
GOOD_AUTH = ("mx.acme.example; dkim=pass header.d=acme.example header.s=s1; "
             "spf=pass smtp.mailfrom=dana@acme.example; dmarc=pass header.from=acme.example")


class Store:
    def __init__(self, root, now_ms):
        self.root = root
        self.now_ms = now_ms
        self.count = 0

    def folder(self, name):
        path = self.root if name == "INBOX" else os.path.join(self.root, "." + name)
        for sub in ("cur", "new", "tmp"):
            os.makedirs(os.path.join(path, sub), exist_ok=True)
        return path

    def put(self, folder, data, age_ms, flags=None):
        """Files a mail; flags None puts it in new/, else in cur/ with those flags."""
        self.count += 1
        at_ms = self.now_ms - age_ms
        unique = "%d.M%dP1.fixture" % (at_ms // 1000, self.count)
        path = self.folder(folder)
        if flags is None:
            name = os.path.join(path, "new", unique)
        else:
            name = os.path.join(path, "cur", unique + ":2," + flags)
        if isinstance(data, str):
            data = data.encode("utf-8")
        elif not isinstance(data, bytes):
            data = data.as_bytes(policy=SMTP)
        with open(name, "wb") as out:
            out.write(data)
        os.utime(name, ns=(at_ms * 1_000_000, at_ms * 1_000_000))
        return name


def headers(message, key, sender=DANA, to=ME, subject="Hello", auth=GOOD_AUTH, extra=()):
    message["From"] = sender
    message["To"] = to
    message["Subject"] = subject
    if key is not None:
        message["Message-ID"] = "<%s@%s>" % (key, DOMAIN)
    message["Date"] = "Thu, 07 Mar 2024 10:00:00 +0000"
    if auth is not None:
        message["Authentication-Results"] = auth
    for name, value in extra:
        message[name] = value
    return message


def text_mail(key, body, **kw):
    message = EmailMessage()
    message.set_content(body)
    return headers(message, key, **kw)


def test_store(store):
    # multipart/alternative
    alt = EmailMessage()
    alt.set_content("Hi Robin,\n\ncould you review the budget by Friday?\n")
    alt.add_alternative("<html><body><p>Hi Robin,</p><p>could you <b>review</b> the budget by Friday?</p>"
                        "<a href=\"https://intranet.acme.example/budget?x=1&amp;y=2\">budget</a></body></html>",
                        subtype="html")
    store.put("INBOX", headers(alt, "alt-ask", subject="Could you review the budget?"), 2 * HOUR, "S")

    # HTML only
    html = EmailMessage()
    html.set_content("<html><head><title>T</title><style>p { color: red }</style></head><body>"
                     "<p>First&nbsp;line &amp; more</p><div>Second<br>Third</div><!-- hidden -->"
                     "<table><tr><td>a</td><td>b</td></tr></table><script>var x = 1;</script>"
                     "<p>Caf&#233; &#x2014; done</p></body></html>", subtype="html")
    store.put("INBOX", headers(html, "html-only", sender="Lee Partner <lee@partner.example>",
                               subject="HTML only", auth=None), 3 * HOUR)

    # base64 and quoted-printable transfer encodings
    b64 = EmailMessage()
    b64.set_content("Grüße aus Köln, bitte bestätigen.\n", cte="base64")
    store.put("INBOX", headers(b64, "base64-body", subject="Base64"), 4 * HOUR, "S")
    qp = EmailMessage()
    qp.set_content("Café au lait. " + "This line is long enough to be softly broken by the encoder. " * 3 + "\n",
                   cte="quoted-printable")
    store.put("INBOX", headers(qp, "qp-body", subject="Quoted printable"), 5 * HOUR, "S")

    # non-UTF-8 charsets: labelled ISO-8859-1 and KOI8-R, and unlabelled Windows-1252
    latin = MIMEText("Prüfung bestätigt.\n".encode("iso-8859-1"), "plain", "iso-8859-1")
    del latin["Content-Transfer-Encoding"]
    latin["Content-Transfer-Encoding"] = "8bit"
    latin.set_payload("Prüfung bestätigt.\n".encode("iso-8859-1"))
    store.put("INBOX", headers(latin, "latin1", subject="=?iso-8859-1?q?Pr=FCfung?="), 6 * HOUR, "S")
    koi = MIMEText("Привет, мир", "plain", "koi8-r")
    store.put("INBOX", headers(koi, "koi8", subject="=?koi8-r?b?%s?=" % __import__("base64").b64encode(
        "Привет".encode("koi8-r")).decode()), 6 * HOUR + 30 * 60 * 1000, "S")
    raw = ("From: %s\r\nTo: %s\r\nSubject: Unlabelled\r\nMessage-ID: <unlabelled@%s>\r\n"
           "Authentication-Results: %s\r\nMIME-Version: 1.0\r\nContent-Type: text/plain\r\n"
           "Content-Transfer-Encoding: 8bit\r\n\r\n" % (DANA, ME, DOMAIN, GOOD_AUTH)).encode() \
        + "“Quoted” – text\r\n".encode("windows-1252")
    store.put("INBOX", raw, 7 * HOUR, "S")

    # encoded headers
    enc = text_mail("encoded-headers", "Body.\n",
                    sender="=?UTF-8?Q?J=C3=B6rg_M=C3=BCller?= <jorg@acme.example>",
                    subject="=?UTF-8?B?w5xiZXIgZGllIEJyw7xja2U=?= und mehr",
                    auth="mx.acme.example; dkim=pass header.d=acme.example")
    store.put("INBOX", enc, 8 * HOUR, "S")

    # an attachment, flagged
    mixed = EmailMessage()
    mixed.set_content("The report is attached. Please check it.\n")
    mixed.add_attachment(b"%PDF-1.4 fake", maintype="application", subtype="pdf", filename="report.pdf")
    store.put("INBOX", headers(mixed, "attachment", subject="Report"), 9 * HOUR, "FS")

    # a thread across the INBOX and Sent
    store.put("INBOX", text_mail("thread-root", "Can you send the project plan?\n", subject="Project plan"),
              30 * HOUR, "RS")
    store.put("Sent", text_mail("thread-sent", "Here it is.\n", sender=ME, to=DANA, subject="Re: Project plan",
                                auth=None, extra=(("In-Reply-To", "<thread-root@%s>" % DOMAIN),
                                                  ("References", "<thread-root@%s>" % DOMAIN))), 20 * HOUR, "S")
    store.put("INBOX", text_mail("thread-reply2", "Thanks, could you add the dates?\n", subject="Re: Project plan",
                                 extra=(("In-Reply-To", "<thread-sent@%s>" % DOMAIN),
                                        ("References", "<thread-root@%s> <thread-sent@%s>" % (DOMAIN, DOMAIN)))),
              1 * HOUR, "S")
    store.put("INBOX", text_mail("forwarded", "FYI.\n", subject="Passed on"), 10 * HOUR, "PS")

    # a meeting request
    meeting = EmailMessage()
    meeting.set_content("You are invited.\n")
    meeting.add_alternative("BEGIN:VCALENDAR\r\nMETHOD:REQUEST\r\nBEGIN:VEVENT\r\nSUMMARY:Sync\r\n"
                            "END:VEVENT\r\nEND:VCALENDAR\r\n", subtype="calendar", params={"method": "REQUEST"})
    store.put("INBOX", headers(meeting, "meeting", subject="Invitation: Sync"), 11 * HOUR, "S")

    # a delivery report
    report = MIMEMultipart("report", report_type="delivery-status")
    report.attach(MIMEText("Your message could not be delivered.\n"))
    status = MIMEBase("message", "delivery-status")
    status.set_payload([message_from_string("Reporting-MTA: dns; mx.acme.example\n"),
                        message_from_string("Final-Recipient: rfc822; nobody@acme.example\n"
                                            "Action: failed\nStatus: 5.1.1\n")])
    report.attach(status)
    report.attach(MIMEMessage(message_from_string("From: robin@acme.example\nSubject: Lost\n\nHello\n")))
    store.put("INBOX", headers(report, "dsn", sender="Mail Delivery System <MAILER-DAEMON@mx.acme.example>",
                               subject="Undelivered Mail Returned to Sender", auth=None), 12 * HOUR, "S")

    # a read receipt
    receipt = MIMEMultipart("report", report_type="disposition-notification")
    receipt.attach(MIMEText("Your message was displayed.\n"))
    disposition = MIMEBase("message", "disposition-notification")
    disposition.set_payload("Final-Recipient: rfc822; dana@acme.example\n"
                            "Disposition: manual-action/MDN-sent-manually; displayed\n")
    receipt.attach(disposition)
    store.put("INBOX", headers(receipt, "mdn", subject="Read: Lost"), 13 * HOUR, "S")

    # DKIM and SPF, passing and failing
    auth_cases = [
        ("dkim-pass", "mx.acme.example; dkim=pass header.d=acme.example"),
        ("spf-pass", "mx.acme.example; spf=pass smtp.mailfrom=dana@mail.acme.example"),
        ("dkim-fail", "mx.acme.example; dkim=fail header.d=acme.example; spf=fail smtp.mailfrom=dana@acme.example"),
        ("dmarc-fail", "mx.acme.example; dkim=pass header.d=acme.example; dmarc=fail header.from=acme.example"),
        ("misaligned", "mx.acme.example; dkim=pass header.d=evil.example; spf=pass smtp.mailfrom=x@evil.example"),
    ]
    for i, (key, auth) in enumerate(auth_cases):
        store.put("INBOX", text_mail(key, "Auth case.\n", subject=key, auth=auth), (14 + i) * HOUR, "S")
    forged = text_mail("forged-lower", "Auth case.\n", subject="forged-lower",
                       auth="mx.acme.example; none")
    forged["Authentication-Results"] = GOOD_AUTH
    store.put("INBOX", forged, 19 * HOUR, "S")

    # no Message-ID; machine mail
    store.put("INBOX", text_mail(None, "Who am I?\n", subject="No id"), 20 * HOUR + 30 * 60 * 1000, "S")
    store.put("INBOX", text_mail("auto-reply", "I am away.\n", subject="Out of office",
                                 extra=(("Auto-Submitted", "auto-replied"),)), 21 * HOUR, "S")
    store.put("INBOX", text_mail("newsletter", "News.\n", sender="news@shop.example", subject="News",
                                 auth=None, extra=(("List-Unsubscribe", "<https://shop.example/u>"),
                                                   ("Precedence", "bulk"))), 22 * HOUR, "S")
    store.put("INBOX", text_mail("not-auto", "Manual.\n", subject="Manual", extra=(("Auto-Submitted", "no"),)),
              22 * HOUR + 30 * 60 * 1000, "S")
    store.put("INBOX", text_mail("cc-only", "FYI.\n", to="Kim <kim@acme.example>",
                                 extra=(("Cc", "robin@ACME.example, Lee <lee@partner.example>"),)), 23 * HOUR, "S")

    # the issue tracker's mail
    jira = EmailMessage()
    jira.set_content("ABC-12 was updated: https://acme.atlassian.net/browse/ABC-12.\n")
    jira.add_alternative("<p><a href=\"https://acme.atlassian.net/browse/ABC-12?atlOrigin=x&amp;src=mail\">ABC-12</a>"
                         " <a href='mailto:jira@acme.atlassian.net'>mail</a></p>", subtype="html")
    store.put("INBOX", headers(jira, "jira-1", sender="Jira <jira@acme.atlassian.net>",
                               subject="[JIRA] (ABC-12) Fix login", auth=None), 2 * DAY, "S")
    store.put("INBOX", text_mail("jira-old", "https://acme.atlassian.net/browse/ABC-1\n",
                                 sender="jira@acme.atlassian.net", subject="[JIRA] (ABC-1) Old", auth=None),
              9 * DAY, "S")
    store.put("INBOX", text_mail("jira-sub", "https://acme.atlassian.net/browse/ABC-2\n",
                                 sender="jira@mail.acme.atlassian.net", subject="[JIRA] (ABC-2) Sub", auth=None),
              1 * DAY, "S")

    # the Deliverables mail: the newest within ten days counts
    def deliverables(key, week, age, subject=None):
        message = EmailMessage()
        message.set_content("See the table.\n")
        message.add_alternative("<table><tr><th>Dana</th><th>Robin</th></tr>"
                                "<tr><td>x</td><td>Week %d plan<br>details</td></tr></table>" % week, subtype="html")
        store.put("INBOX", headers(message, key, sender="PMO <PMO@Acme.Example>",
                                   subject=subject or "Weekly DELIVERABLES – week %d" % week), age, "S")
    deliverables("deliv-new", 10, 3 * DAY)
    deliverables("deliv-old", 9, 6 * DAY)
    deliverables("deliv-out", 8, 12 * DAY)
    deliverables("deliv-lunch", 11, 1 * DAY, subject="Lunch")

    # old, trashed and set-aside mail; other folders
    store.put("INBOX", text_mail("old-flagged", "Old.\n", subject="Old flagged"), 40 * DAY, "FS")
    store.put("INBOX", text_mail("trashed", "Gone.\n", subject="Trashed"), 2 * HOUR, "FST")
    store.put("Drafts", text_mail("draft", "Draft.\n", sender=ME, subject="Draft"), 1 * HOUR, "DS")
    store.put("Trash", text_mail("in-trash", "Bin.\n", subject="In trash"), 1 * HOUR, "FS")
    store.put("Work", text_mail("work-folder", "Could you file this?\n", subject="Filed"), 2 * HOUR + 1000, "S")
    store.put("Odd $(touch pwned) 'x'", text_mail("odd-folder", "Odd.\n", subject="Odd"), 26 * HOUR, "S")
    store.put("Sent", text_mail("sent-newest", "Done.\n", sender="Robin Me <Robin@Acme.Example>", to=DANA,
                                subject="Done", auth=None), 30 * 60 * 1000, "S")


def bulk_store(store, count):
    """Ordinary mails over the last year: nine in ten in the INBOX, some sent, some filed."""
    plain = text_mail("KEY", "Hello,\n\ncould you look at item KEY this week?\n\nThanks\n" + "Filler line.\n" * 20,
                      subject="Item KEY").as_bytes(policy=SMTP)
    alt = EmailMessage()
    alt.set_content("Status of KEY attached.\n" + "Filler line.\n" * 20)
    alt.add_alternative("<p>Status of <b>KEY</b>.</p>" + "<p>Filler</p>" * 20, subtype="html")
    alt = headers(alt, "KEY", subject="Status KEY").as_bytes(policy=SMTP)
    sent = text_mail("KEY", "Will do KEY tomorrow.\n", sender=ME, to=DANA, subject="Re: Item KEY",
                     auth=None).as_bytes(policy=SMTP)
    for i in range(count):
        key = b"bulk-%d" % i
        age = (count - i) * 365 * DAY // count
        if i % 12 == 0:
            store.put("Sent", sent.replace(b"KEY", key), age, "S")
        elif i % 50 == 1:
            store.put("Work", plain.replace(b"KEY", key), age, "S")
        else:
            template = alt if i % 3 == 0 else plain
            store.put("INBOX", template.replace(b"KEY", key), age, "FS" if i % 97 == 5 else "S")


def main():
    if len(sys.argv) not in (3, 5) or (len(sys.argv) == 5 and sys.argv[3] != "--bulk"):
        sys.exit(__doc__)
    store = Store(sys.argv[1], int(sys.argv[2]))
    store.folder("INBOX")
    if len(sys.argv) == 5:
        bulk_store(store, int(sys.argv[4]))
    else:
        test_store(store)


if __name__ == "__main__":
    main()
