#!/usr/bin/env python3
"""Makes the bundled PNG images once; the results are committed, nothing runs at build time.

Common symbols come from the Oxygen icon theme (Debian package oxygen-icon-theme, LGPL-3+, see
resources/images/OXYGEN-LICENSE), our own drawings from the SVG files beside this script. Both are
rendered to the size the programs use with rsvg-convert (Debian package librsvg2-bin); a JPEG
target is rendered to PNG first and saved as JPEG with Pillow (Debian package python3-pil).

    apt-get install oxygen-icon-theme librsvg2-bin python3-pil
    /usr/bin/python3 resources/art/make_images.py
"""
import base64
import os
import subprocess
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
THEME = "/usr/share/icons/oxygen/base"
SIZES = [16, 22, 32, 48, 64, 128, 256]

# target (relative to the repository), theme icon, width, height
THEMED = [
    ("resources/images/folder_brown.png", "places/folder-brown", 64, 64),
    ("resources/images/folder_home.png", "places/user-home", 64, 64),
    ("resources/images/file_locked.png", "mimetypes/application-pgp-encrypted", 64, 64),
    ("resources/images/kelno_group.png", "places/network-workgroup", 64, 64),
    ("resources/images/kelno_host.png", "devices/computer", 64, 64),
    ("resources/images/kelno_volume.png", "devices/drive-harddisk", 64, 64),
    ("resources/images/kelno_camera.png", "devices/camera-photo", 24, 24),
    ("resources/images/kelno_sharing.png", "places/folder-image", 32, 32),
    ("resources/images/kelno_stop2.png", "status/dialog-error", 64, 64),
    ("resources/images/kelno_update_ok.png", "status/task-complete", 24, 24),
    ("resources/images/kelno_update_notok.png", "status/task-attempt", 24, 24),
    ("resources/images/kelno_user_disabled.png", "status/user-offline", 32, 32),
    ("resources/images/picasa.png", "mimetypes/image-x-generic", 64, 64),
    ("resources/images/kelno_tools.png", "actions/configure", 32, 32),
    ("resources/images/kelno_restore.png", "actions/document-revert", 32, 32),
    ("resources/images/kelno_trash.png", "places/user-trash", 32, 32),
    ("resources/images/kelno_file.png", "mimetypes/text-x-generic", 16, 16),
    ("resources/images/kelno_file_audio.png", "mimetypes/audio-x-generic", 16, 16),
    ("resources/images/kelno_file_photo.png", "mimetypes/image-x-generic", 16, 16),
    ("resources/images/kelno_file_video.png", "mimetypes/video-x-generic", 16, 16),
    ("resources/images/devices/device.png", "devices/drive-removable-media", 48, 32),
    ("resources/images/devices/df.png", "devices/media-flash", 48, 32),
    ("resources/images/devices/isp.png", "places/network-server", 48, 32),
    ("resources/images/devices/md.png", "devices/drive-harddisk", 48, 32),
    ("resources/images/devices/ftp.png", "places/folder-remote", 48, 32),
    ("resources/images/devices/modify.png", "actions/document-edit", 48, 32),
    ("resources/images/toolbar/kelno_sort_ascii.png", "actions/view-sort-ascending", 24, 24),
    ("resources/images/toolbar/kelno_sort_number.png", "actions/format-list-ordered", 24, 24),
    ("resources/images/toolbar/kelno_album2.png", "actions/folder-new", 24, 24),
    ("resources/images/toolbar/kelno_album_modify.png", "actions/document-edit", 24, 24),
    ("resources/images/toolbar/kelno_import.png", "actions/document-import", 24, 24),
    ("resources/images/toolbar/kelno_notify.png", "actions/mail-send", 24, 24),
    ("resources/images/toolbar/kelno_refresh.png", "actions/view-refresh", 24, 24),
    ("resources/images/toolbar/kelno_rights.png", "actions/user-group-properties", 24, 24),
    ("resources/images/toolbar/kelno_scan.png", "actions/system-search", 24, 24),
    ("resources/images/toolbar/kelno_sharing2.png", "actions/document-preview", 24, 24),
    ("resources/images/toolbar/kelno_subscribe.png", "actions/bookmark-new", 24, 24),
    ("resources/images/toolbar/kelno_update.png", "apps/system-software-update", 24, 24),
    ("resources/images/toolbar/kelno_stop.png", "actions/media-playback-stop", 24, 24),
    ("kelnotraymon/images/kelno_tools.png", "actions/configure", 32, 32),
    ("kelnotraymon/images/subscribe_active.png", "actions/media-playback-start", 32, 32),
    ("kelnotraymon/images/toolbar/kelno_stop.png", "actions/media-playback-stop", 32, 32),
]

# target, our own SVG drawing beside this script, width, height
DRAWN = [("resources/images/loading_%d.png" % n, "loading_%d.svg" % n, 30, 30) for n in range(1, 9)] + [
    ("resources/images/cpnt_status_header.png", "cpnt_status_header.svg", 16, 16),
    ("resources/images/cpnt_status_modified.png", "cpnt_status_modified.svg", 16, 16),
    ("resources/images/cpnt_status_unavailable.png", "cpnt_status_unavailable.svg", 12, 12),
    ("resources/images/cpnt_status_unchanged.png", "cpnt_status_unchanged.svg", 12, 12),
    ("resources/images/cpnt_status_unknown.png", "cpnt_status_unknown.svg", 12, 12),
    ("resources/images/subscribe_active.png", "subscribe_active.svg", 32, 32),
    ("resources/images/subscribe_active_om.png", "subscribe_active_om.svg", 32, 32),
    ("resources/images/subscribe_inactive.png", "subscribe_inactive.svg", 32, 32),
    ("resources/images/pictures/web.jpg", "web.svg", 400, 300),
]


def theme_file(name, side):
    """The theme's picture of that icon at the smallest size not below side (else the largest)."""
    found = [s for s in SIZES if os.path.exists("%s/%dx%d/%s.png" % (THEME, s, s, name))]
    if not found:
        raise SystemExit("no picture for %s in %s" % (name, THEME))
    size = next((s for s in found if s >= side), found[-1])
    return "%s/%dx%d/%s.png" % (THEME, size, size, name)


def render(svg_text, target, width, height):
    with tempfile.NamedTemporaryFile("w", suffix=".svg", delete=False) as f:
        f.write(svg_text)
    try:
        os.makedirs(os.path.dirname(target), exist_ok=True)
        jpeg = target.endswith(".jpg")
        png = target + ".png" if jpeg else target
        subprocess.run(["rsvg-convert", "-w", str(width), "-h", str(height), "-o", png, f.name],
                       check=True)
        if jpeg:
            from PIL import Image
            Image.open(png).convert("RGB").save(target, "JPEG", quality=90)
            os.unlink(png)
    finally:
        os.unlink(f.name)


def themed(target, name, width, height):
    side = min(width, height)
    data = base64.b64encode(open(theme_file(name, side), "rb").read()).decode()
    svg = ('<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" '
           'width="%d" height="%d"><image x="%d" y="%d" width="%d" height="%d" '
           'xlink:href="data:image/png;base64,%s"/></svg>'
           % (width, height, (width - side) // 2, (height - side) // 2, side, side, data))
    render(svg, target, width, height)


def main():
    for target, name, w, h in THEMED:
        themed(os.path.join(ROOT, target), name, w, h)
    for target, source, w, h in DRAWN:
        render(open(os.path.join(HERE, source)).read(), os.path.join(ROOT, target), w, h)


if __name__ == "__main__":
    main()
