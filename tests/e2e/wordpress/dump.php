<?php
// What WordPress itself holds, as its own functions report it: the posts with their
// terms, custom fields, featured image, attached media and comments, as JSON.
//   php dump.php SITE_ROOT
require $argv[1] . '/wp-load.php';

$posts = array();
$query = get_posts( array( 'post_type' => 'post', 'post_status' => 'any', 'numberposts' => -1, 'orderby' => 'ID', 'order' => 'ASC' ) );
foreach ( $query as $p ) {
	$media = array();
	foreach ( get_attached_media( 'image', $p->ID ) as $a ) {
		$media[] = array(
			'id'   => $a->ID,
			'url'  => wp_get_attachment_url( $a->ID ),
			'file' => get_attached_file( $a->ID ),
			'mime' => $a->post_mime_type,
		);
	}
	$comments = array();
	foreach ( get_comments( array( 'post_id' => $p->ID, 'order' => 'ASC', 'orderby' => 'comment_ID' ) ) as $c ) {
		$comments[] = array(
			'author'   => $c->comment_author,
			'content'  => $c->comment_content,
			'date'     => $c->comment_date,
			'approved' => $c->comment_approved,
		);
	}
	$terms = function ( $taxonomy ) use ( $p ) {
		return array_map( function ( $t ) { return $t->name; }, wp_get_post_terms( $p->ID, $taxonomy ) );
	};
	$thumb   = get_post_thumbnail_id( $p->ID );
	$posts[] = array(
		'id'         => $p->ID,
		'title'      => $p->post_title,
		'content'    => $p->post_content,
		'excerpt'    => $p->post_excerpt,
		'status'     => $p->post_status,
		'date'       => $p->post_date,
		'author'     => get_the_author_meta( 'user_login', $p->post_author ),
		'categories' => $terms( 'category' ),
		'tags'       => $terms( 'post_tag' ),
		'meta'       => array_map( function ( $v ) { return $v[0]; }, array_filter( get_post_meta( $p->ID ), function ( $k ) { return '_' !== $k[0]; }, ARRAY_FILTER_USE_KEY ) ),
		'thumbnail'  => $thumb ? wp_get_attachment_url( $thumb ) : '',
		'media'      => $media,
		'comments'   => $comments,
	);
}
echo json_encode( $posts, JSON_UNESCAPED_UNICODE | JSON_UNESCAPED_SLASHES | JSON_PRETTY_PRINT ), "\n";
