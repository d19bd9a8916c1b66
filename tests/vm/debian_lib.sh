# Helpers of tests/vm/run for the booted Debian: its root disk (built once from Debian's archive and
# kept in the cache), the initramfs that mounts it, and one scenario that installs the .deb and
# drives its unit under systemd. Sourced after vm_lib.sh; expects $here, $src, $build, $work and
# the kernel set by fetch_kernel.

debian_suite=bookworm

# Besides the essential set: systemd as PID 1 with udev, and whatever the .deb depends on (first
# alternatives, no versions).
debian_packages() {
    local deb=$1
    {
        echo systemd systemd-sysv udev
        dpkg-deb -f "$deb" Depends | tr ',' '\n' | sed 's/|.*//; s/(.*)//; s/:any//'
    } | tr ' ' '\n' | sed '/^$/d' | sort -u | paste -sd, -
}

# The archive this machine's apt uses for the suite (deb.debian.org when it names none).
debian_mirror() {
    local uri
    uri=$(apt-get indextargets --format '$(REPO_URI) $(RELEASE)' 2>/dev/null |
        awk -v suite="$debian_suite" '$2 == suite { print $1; exit }')
    echo "${uri:-http://deb.debian.org/debian/}"
}

# The root disk: an ext4 image of a minimal Debian, made from a directory (mkfs.ext4 -d) without
# mounting anything. Named for its package list, so a .deb with other dependencies gets a new one.
# Sets debian_disk.
fetch_debian_disk() {
    local cache=$1 deb=$2 packages key tmp size
    packages=$(debian_packages "$deb")
    key=$(echo "$debian_suite $packages 2" | sha256sum | cut -c1-12)
    debian_disk=$cache/debian-$debian_suite-$key.ext4
    [ -f "$debian_disk" ] && return 0
    [ "$(id -u)" -eq 0 ] || { echo "vm: building the Debian disk needs root (mmdebstrap)" >&2; return 1; }
    mkdir -p "$cache"
    rm -f "$cache"/debian-*.ext4
    tmp=$(mktemp -d "$cache/debian.XXXXXX")
    # The system's python for mmdebstrap's filter: a per-user one may start much slower, once
    # per package. Documents are left out of the disk, not out of what is installed on it later
    # (the package's example configuration is one).
    PATH=/usr/sbin:/usr/bin:/sbin:/bin mmdebstrap --quiet --variant=essential \
        --include="$packages" --aptopt='APT::Install-Recommends "false"' \
        --dpkgopt='path-exclude=/usr/share/man/*' --dpkgopt='path-exclude=/usr/share/doc/*' \
        --dpkgopt='path-exclude=/usr/share/locale/*' --dpkgopt='path-exclude=/usr/share/info/*' \
        --customize-hook='echo vexa-vm > "$1/etc/hostname"' \
        --customize-hook='echo "/dev/vda / ext4 rw 0 1" > "$1/etc/fstab"' \
        --customize-hook='rm -rf "$1"/var/cache/apt/* "$1"/var/lib/apt/lists/*' \
        --customize-hook='rm -f "$1"/etc/dpkg/dpkg.cfg.d/99mmdebstrap' \
        "$debian_suite" "$tmp/root" "$(debian_mirror)" ||
        { rm -rf "$tmp"; echo "vm: mmdebstrap could not build the Debian root" >&2; return 1; }
    # Room for the package, the journal and a reboot's worth of files.
    size=$(($(du -sm "$tmp/root" | cut -f1) + 160))
    mkfs.ext4 -q -F -L root -d "$tmp/root" "$tmp/disk" "${size}M" ||
        { rm -rf "$tmp"; echo "vm: mkfs.ext4 could not make the Debian disk" >&2; return 1; }
    mv "$tmp/disk" "$debian_disk"
    rm -rf "$tmp"
}

# The initramfs of the Debian boot: busybox loads the disk's and the display's modules, mounts the
# disk, leaves the test's files on it and hands over to systemd. Each boot (the reboot too) leaves
# them again.
make_debian_initrd() {
    local out=$1 payload=$2 root=$work/debian-initrd ko
    rm -rf "$root"
    mkdir -p "$root/bin" "$root/modules" "$root/payload"
    cp /bin/busybox "$root/bin/busybox"
    # In load order: each after what it depends on.
    local order="virtio_ring virtio virtio_pci_legacy_dev virtio_pci_modern_dev virtio_pci virtio_blk
        crc16 mbcache jbd2 crc32c_generic ext4 drm drm_kms_helper ttm drm_ttm_helper drm_vram_helper
        bochs"
    for ko in $order; do
        find "$moddir" -name "$ko.ko" -exec cp {} "$root/modules/" \;
    done
    echo $order > "$root/modules/order"
    cp -a "$payload/." "$root/payload/"
    cat > "$root/init" <<'INIT'
#!/bin/busybox sh
/bin/busybox mkdir -p /proc /sys /dev /root
/bin/busybox --install -s /bin
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev
for m in $(cat /modules/order); do insmod /modules/$m.ko; done
i=0
while [ ! -e /dev/vda ] && [ $i -lt 100 ]; do sleep 0.1; i=$((i + 1)); done
mount -t ext4 /dev/vda /root || { echo "VEXA-NO-ROOT"; poweroff -f; }
mkdir -p /root/root/vexa-vm
cp -a /payload/. /root/root/vexa-vm/
cp /payload/vexa-vm-check.service /root/etc/systemd/system/
umount /proc /sys /dev
exec switch_root /root /sbin/init
INIT
    chmod +x "$root/init"
    (cd "$root" && find . | cpio -o -H newc --quiet | gzip -1) > "$out"
}

# The lines the guest reported under one name ("VEXA-NAME rest"), without the name, both boots.
debian_values() {
    cat "$dir"/serial-*.log 2>/dev/null | tr -d "\r" | grep -a -o "VEXA-$1 .*" | cut -d" " -f2- || true
}
debian_value() { debian_values "$1" | head -1; }

# One boot of the run's disk copy, the second serial port and the monitor on pipes as in the other
# scenarios; each boot has its serial log.
boot_debian() {
    rm -f "$dir"/mon.* "$dir"/ctl.*
    mkfifo "$dir/mon.in" "$dir/mon.out" "$dir/ctl.in" "$dir/ctl.out"
    qemu-system-x86_64 -machine pc -accel tcg -m 768 -smp 1 -no-reboot -display none -nic none \
        -device VGA -kernel "$kernel" -initrd "$dir/initrd.gz" \
        -append "console=ttyS0 panic=-1 loglevel=3 systemd.show_status=0 systemd.mask=serial-getty@ttyS0.service systemd.wants=vexa-vm-check.service" \
        -drive "file=$dir/disk.ext4,format=raw,if=virtio" \
        -serial "file:$dir/serial-$boot.log" \
        -chardev "pipe,id=ctl,path=$dir/ctl" -serial chardev:ctl \
        -chardev "pipe,id=mon,path=$dir/mon" -mon chardev=mon,mode=readline \
        > "$dir/qemu-$boot.log" 2>&1 &
    qemu_pid=$!
    exec {monfd}<>"$dir/mon.in"
    exec {ctlfd}<>"$dir/ctl.in"
    cat "$dir/mon.out" >> "$dir/mon.log" &
    mon_reader=$!
    cat "$dir/ctl.out" > /dev/null &
    ctl_reader=$!
}

end_debian_boot() {
    for _ in $(seq 100); do kill -0 "$qemu_pid" 2>/dev/null || break; sleep 0.1; done
    kill "$qemu_pid" 2>/dev/null || true
    wait "$qemu_pid" 2>/dev/null || true
    sleep 0.5
    exec {monfd}>&- {ctlfd}>&-
    kill "$mon_reader" "$ctl_reader" 2>/dev/null || true
    wait "$mon_reader" "$ctl_reader" 2>/dev/null || true
}

# Boots a copy of the Debian disk, lets the guest install the .deb and drive the unit, boots it
# again after the guest's reboot, takes a screendump whenever the guest asks for one and checks
# what both saw.
# Sets scenario_note; 0 when everything held.
run_debian_scenario() {
    local deb=$1
    dir=$work/debian-systemd
    scenario_note=""
    mkdir -p "$dir/payload"
    cp "$deb" "$dir/payload/vexa.deb"
    cp "$here/debian-check" "$dir/payload/debian-check"
    cp "$here/vexa-vm-check.service" "$dir/payload/"
    ffmpeg -loglevel error -y -r 4 -i "$work/clip.y4m" -c:v libx264 -qp 0 -pix_fmt yuv420p \
        "$dir/payload/clip.mp4"
    make_debian_initrd "$dir/initrd.gz" "$dir/payload"

    # A copy of the disk for this run (sparse, so quick): the reboot must find what the first
    # boot left on it. QEMU ends at the guest's reboot; the second boot is a second QEMU.
    cp --sparse=always "$debian_disk" "$dir/disk.ext4"
    local problems=() taken=0 boot limit=$((SECONDS + 900))
    for boot in 1 2; do
        boot_debian
        # Every "VEXA-CAPTURE name" gets a screendump, then "go".
        local shots name
        while kill -0 "$qemu_pid" 2>/dev/null && [ $SECONDS -lt $limit ]; do
            mapfile -t shots < <(debian_values CAPTURE)
            if [ ${#shots[@]} -gt $taken ]; then
                name=${shots[$taken]}
                sleep 0.3  # the display is refreshed from guest memory a few times a second
                screendump "$dir/$name.ppm" || problems+=("no screendump $name")
                echo go >&"$ctlfd"
                taken=$((taken + 1))
            fi
            sleep 0.2
        done
        [ $SECONDS -lt $limit ] || problems+=("timed out")
        end_debian_boot
        [ -n "$(debian_value REBOOTING)" ] || break
    done
    local ok=0
    check_debian || ok=1
    [ ${#problems[@]} -eq 0 ] || { ok=1; scenario_note="${problems[*]}; $scenario_note"; }
    if [ $ok -ne 0 ]; then
        echo "---- debian-systemd: serial console ----" >&2
        cat "$dir"/serial-*.log | tr -d '\r' | grep -av '^VEXA-\(KMS-\)\?JOURNAL\|^[A-Za-z0-9+/=]\{60,\}$' | tail -60 >&2
    fi
    return $ok
}

# Whether the screendump $1 shows the clip (the picture check's own comparison).
shows_clip() {
    [ -s "$dir/$1.ppm" ] && "$build/tests/vm/vm_picture_check" --clip "$work/clip.y4m" \
        --quant exact8 --ppm "$dir/$1.ppm" > "$dir/$1.txt" 2>&1
}
# Whether it shows the text console: neither black nor the clip.
shows_text() {
    [ -s "$dir/$1.ppm" ] && "$build/tests/vm/vm_picture_check" --not-black "$dir/$1.ppm" \
        >/dev/null 2>&1 && ! shows_clip "$1"
}

# The KMS unit's run on the card, after the framebuffer unit's (adds to check_debian's bad).
check_debian_kms() {
    local unit=vexa-kms@kms0.service
    [ "$(debian_value KMS-ENABLE)" = 0 ] || bad+=("KMS: systemctl enable --now: $(debian_value KMS-ENABLE)")
    [ "$(debian_value KMS-ACTIVE)" = "active running" ] || bad+=("KMS: unit '$(debian_value KMS-ACTIVE)'")
    debian_values KMS-JOURNAL | grep -q "^Started $unit" || bad+=("KMS: never READY")
    local status
    status=$(debian_value KMS-STATUS-ROOT)
    [[ $status == *'"*active":"1,'* && $status == *'"*using device":"/dev/dri/card0 '*', page flip"'* ]] ||
        bad+=("KMS: vexa_ctl as root: ${status:-nothing}")
    shows_clip kms-playing || bad+=("KMS: picture differs while playing")
    serial_block KMS-SNAPSHOT "$dir/kms-snapshot.png" "$dir"/serial-*.log
    [ -s "$dir/kms-playing.ppm" ] && same_pixels "$dir/kms-snapshot.png" "$dir/kms-playing.ppm" ||
        bad+=("KMS: snapshot is not what the screen shows ($(debian_value KMS-SNAPSHOT-REPLY))")
    [[ $(debian_value KMS-BETWEEN-KILL) == "auto-restart "* ]] ||
        bad+=("KMS: after SIGKILL: '$(debian_value KMS-BETWEEN-KILL)'")
    shows_text kms-between-KILL || bad+=("KMS: console not in text mode after SIGKILL")
    [[ $(debian_value KMS-RESTARTED-KILL) == "active running "* ]] ||
        bad+=("KMS: not restarted after SIGKILL: '$(debian_value KMS-RESTARTED-KILL)'")
    [ "$(debian_value KMS-MODE-KILL)" = "$(debian_value MODE-BEFORE)" ] ||
        bad+=("KMS: mode after SIGKILL '$(debian_value KMS-MODE-KILL)'")
    shows_clip kms-restarted-KILL || bad+=("KMS: picture not back after SIGKILL")
    # The unit's ExecStopPost=: the console and the CRTC back from the record of the killed driver.
    debian_values KMS-JOURNAL | grep -q '^Put the display of /dev/dri/card0 back' ||
        bad+=("KMS: display not given back after SIGKILL")
    [[ $(debian_value KMS-RESTARTED-STOP) == "active running "* ]] ||
        bad+=("KMS: hung driver not restarted: '$(debian_value KMS-RESTARTED-STOP)'")
    shows_clip kms-restarted-STOP || bad+=("KMS: picture not back after the watchdog")
    [ "$(debian_value KMS-STOP)" = "0 inactive" ] || bad+=("KMS: stop: '$(debian_value KMS-STOP)'")
    shows_text kms-stopped || bad+=("KMS: no text console after stop")
    [ -n "$(debian_value KMS-SECURITY)" ] || bad+=("KMS: no security score")
}

check_debian() {
    local bad=() shot sig
    [ "$(debian_value DPKG)" = 0 ] || bad+=("dpkg -i: $(debian_value DPKG)")
    [ "$(debian_value ENABLE)" = 0 ] || bad+=("systemctl enable --now: $(debian_value ENABLE)")
    [ "$(debian_value ACTIVE)" = "active running" ] || bad+=("unit '$(debian_value ACTIVE)'")
    # Type=notify: started once the driver said READY=1.
    debian_values JOURNAL | grep -q '^Started vexa@fb0.service' || bad+=("never READY")
    local root_status vexa_status
    root_status=$(debian_value STATUS-ROOT)
    vexa_status=$(debian_value STATUS-VEXA)
    [[ $root_status == *'"*active":"1,'* ]] || bad+=("vexa_ctl as root: ${root_status:-nothing}")
    [[ $vexa_status == *'"*active":"1,'* ]] || bad+=("vexa_ctl as vexa: ${vexa_status:-nothing}")
    shows_clip playing || bad+=("picture differs while playing")
    for sig in KILL SEGV; do
        [[ $(debian_value "BETWEEN-$sig") == "auto-restart "* ]] ||
            bad+=("after SIG$sig: '$(debian_value "BETWEEN-$sig")'")
        [ "$(debian_value "MODE-$sig")" = "$(debian_value MODE-BEFORE)" ] ||
            bad+=("mode after SIG$sig '$(debian_value "MODE-$sig")'")
        shows_text "between-$sig" || bad+=("console not in text mode after SIG$sig")
        [[ $(debian_value "RESTARTED-$sig") == "active running "* ]] ||
            bad+=("not restarted after SIG$sig: '$(debian_value "RESTARTED-$sig")'")
        shows_clip "restarted-$sig" || bad+=("picture not back after SIG$sig")
    done
    # Once the unit has a watchdog, the guest also stops the driver outright (SIGSTOP).
    if [ -n "$(debian_value RESTARTED-STOP)" ]; then
        [[ $(debian_value RESTARTED-STOP) == "active running "* ]] ||
            bad+=("hung driver not restarted: '$(debian_value RESTARTED-STOP)'")
        shows_clip restarted-STOP || bad+=("picture not back after the watchdog")
    fi
    debian_values JOURNAL | grep -q 'Gave back what pid [0-9]* left taken: console' ||
        bad+=("nothing given back after SIGKILL")
    [ -n "$(debian_value SECURITY)" ] || bad+=("no security score")
    [ "$(debian_value STOP)" = "0 inactive" ] || bad+=("stop: '$(debian_value STOP)'")
    shows_text stopped || bad+=("no text console after stop")
    [ "$(debian_value ACTIVE-REBOOT)" = "active running" ] ||
        bad+=("after reboot: '$(debian_value ACTIVE-REBOOT)'")
    shows_clip rebooted || bad+=("something drawn over the video after reboot")
    check_debian_kms
    scenario_note="$( (debian_value SECURITY; debian_value KMS-SECURITY) |
        sed 's/.*exposure level/exposure/' | paste -sd,)${bad[*]:+; ${bad[*]}}"
    [ ${#bad[@]} -eq 0 ]
}
